/*
 * Verifies that availableCpuCount reports the CPUs the calling thread may run on, not the
 * machine's total. allowedCpus lists the current affinity set. countPinnedTo narrows a new
 * thread's affinity to a prefix of that list and reads the count from inside that thread.
 */
#include "platform/Dispatch/CpuCount.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>
#include <vector>

namespace {

std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus.push_back(cpu);
        }
    }
    return cpus;
}

// Pins a fresh thread (affinity is per thread on Linux) to the first `n`
// allowed CPUs and reads the count there.
unsigned countPinnedTo(const std::vector<int>& cpus, std::size_t n) {
    unsigned seen = 0;
    // A separate thread is pinned so that the test thread's own affinity, and with it later tests,
    // stays untouched.
    std::thread pinned([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t i = 0; i < n; ++i) {
            CPU_SET(cpus[i], &set);
        }
        // A failing ASSERT here only returns from the lambda, leaving seen at 0, so the caller's
        // EXPECT also fails.
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        seen = platform::availableCpuCount();
    });
    pinned.join();
    return seen;
}

} // namespace

TEST(CpuCountTest, FollowsTheAffinityNotTheMachine) {
    auto cpus = allowedCpus();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(platform::availableCpuCount(), cpus.size());
    EXPECT_EQ(countPinnedTo(cpus, 1), 1u);
    if (cpus.size() >= 2) {
        EXPECT_EQ(countPinnedTo(cpus, 2), 2u);
    }
}
