#include "platform/Imaging/LargeAllocation.h"

#include <new>
#include <sys/mman.h>

namespace platform {

void* allocateLarge(std::size_t bytes) {
    constexpr std::size_t hugePage = 2 * 1024 * 1024;
    if (bytes < hugePage) {
        void* memory = std::malloc(bytes == 0 ? 1 : bytes);
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return memory;
    }
    std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    void* memory = std::aligned_alloc(hugePage, rounded);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    ::madvise(memory, rounded, MADV_HUGEPAGE);
    return memory;
}

} // namespace platform
