#include "platform/Dispatch/CpuCount.h"

#include <sched.h>

#include <cerrno>
#include <memory>
#include <thread>

namespace platform {

unsigned availableCpuCount() {
    // A fixed cpu_set_t holds 1024 CPUs; larger machines need a bigger set,
    // which sched_getaffinity asks for with EINVAL.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        std::size_t size = CPU_ALLOC_SIZE(cpus);
        std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(cpus), [](cpu_set_t* s) { CPU_FREE(s); });
        if (!set) {
            break;
        }
        CPU_ZERO_S(size, set.get());
        if (sched_getaffinity(0, size, set.get()) == 0) {
            int count = CPU_COUNT_S(size, set.get());
            return count > 0 ? static_cast<unsigned>(count) : 1u;
        }
        if (errno != EINVAL) {
            break;
        }
    }
    unsigned fallback = std::thread::hardware_concurrency();
    return fallback > 0 ? fallback : 1u;
}

} // namespace platform
