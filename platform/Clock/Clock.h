#pragma once

#include <chrono>

namespace platform {

// Time as the app reads it: a monotonic clock for durations and limits, and
// the wall clock for time stamps.
class Clock {
public:
    using SteadyTime = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual SteadyTime now() const = 0;
    virtual WallTime wallNow() const = 0;

    // The live clock of the process.
    static Clock& system();
};

class SystemClock : public Clock {
public:
    SteadyTime now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
};

} // namespace platform
