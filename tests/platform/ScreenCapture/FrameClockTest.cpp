/*
 * Checks FrameClock's schedule: the first tick is due at once, later ticks fall one interval
 * apart, ticks missed while late are dropped, and a zero interval means 30 ticks a second.
 */
#include "platform/ScreenCapture/FrameClock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::FrameClock;

TEST(FrameClockTest, TicksOneIntervalApartAndSkipsTicksMissedWhileLate) {
    FrameClock::Clock::time_point start{};
    FrameClock clock(10ms, start);
    EXPECT_EQ(clock.nextTick(), start) << "the first tick is at once";
    clock.advance(start + 1ms);
    EXPECT_EQ(clock.nextTick(), start + 10ms) << "a tick that wakes a little late keeps the schedule";
    clock.advance(start + 10ms);
    EXPECT_EQ(clock.nextTick(), start + 20ms);
    // At 57ms the ticks due at 20, 30, 40 and 50 have passed, so the next tick is set to 57 + 10 =
    // 67ms.
    clock.advance(start + 57ms);
    EXPECT_EQ(clock.nextTick(), start + 67ms) << "ticks 30 to 50 are skipped, not caught up";

    FrameClock unset(0ns, start);
    unset.advance(start);
    EXPECT_EQ(unset.nextTick(), start + 33'333'333ns) << "no interval: 30 a second";
}
