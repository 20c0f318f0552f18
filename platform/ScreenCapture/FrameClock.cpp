/*
 * Steps a grab loop's tick time by a fixed interval, 33,333,333 ns when given none. After a late
 * tick, it restarts from now.
 */
#include "platform/ScreenCapture/FrameClock.h"

namespace platform {

FrameClock::FrameClock(std::chrono::nanoseconds interval, Clock::time_point start)
    : interval_(interval.count() > 0 ? interval : std::chrono::nanoseconds(33'333'333)), nextTick_(start) {}

void FrameClock::advance(Clock::time_point now) {
    nextTick_ += interval_;
    if (nextTick_ < now) {
        nextTick_ = now + interval_; // fell behind: skip the missed ticks
    }
}

} // namespace platform
