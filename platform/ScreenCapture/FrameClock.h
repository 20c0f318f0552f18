#pragma once

#include <chrono>

namespace platform {

// When a stream's grab thread ticks: first at the start, then one interval
// after the tick before. A tick that comes late sets the next one interval
// after it, so ticks missed while the thread was held up are skipped, not
// caught up in a burst.
class FrameClock {
public:
    using Clock = std::chrono::steady_clock;

    // `interval` 0 or less: 30 ticks a second.
    FrameClock(std::chrono::nanoseconds interval, Clock::time_point start);

    Clock::time_point nextTick() const { return nextTick_; }
    // A tick happened at `now`: sets the one after it.
    void advance(Clock::time_point now);

private:
    std::chrono::nanoseconds interval_;
    Clock::time_point nextTick_;
};

} // namespace platform
