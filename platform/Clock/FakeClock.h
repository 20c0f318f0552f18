/*
 * Keeps steady and wall time as atomic nanosecond counts, so a test thread can move time while
 * other threads read it. advance() moves both counts by the same amount. setWall() moves only the
 * wall count, so durations taken from the steady count are unaffected.
 */
#pragma once

#include "platform/Clock/Clock.h"

#include <atomic>

namespace platform {

// A clock that moves only when a test advances it.
class FakeClock : public Clock {
public:
    SteadyTime now() const override { return SteadyTime(std::chrono::nanoseconds(steady_.load())); }
    WallTime wallNow() const override {
        return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(wall_.load())));
    }
    void advance(std::chrono::nanoseconds by) {
        steady_ += by.count();
        wall_ += by.count();
    }
    void setWall(WallTime time) {
        wall_ = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    }

private:
    std::atomic<long long> steady_{1'000'000'000};
    // 2026-01-01T00:00:00Z
    std::atomic<long long> wall_{1'767'225'600'000'000'000LL};
};

} // namespace platform
