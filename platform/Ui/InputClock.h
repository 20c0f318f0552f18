#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

// The clock the window system stamps its input events with
// (QInputEvent::timestamp()). On X11 it is the server's time in milliseconds,
// a 32-bit count that wraps after some 49 days. It lets a screen judge a
// press by when the user made it, not by when a busy main thread got round
// to handling it.
class InputClock {
public:
    using Time = std::uint32_t;

    virtual ~InputClock() = default;
    // The time on that clock now; nothing where the window system does not
    // tell it (a platform other than X11, a server without SYNC). Main thread.
    virtual std::optional<Time> now() = 0;

    // Whether `time` comes before `other`, across the clock's wrap (the two
    // lie less than 24 days apart).
    static bool isBefore(Time time, Time other) { return static_cast<std::int32_t>(time - other) < 0; }

    // The process's clock; the default one works on every Qt platform.
    static InputClock& shared();
    static std::shared_ptr<InputClock> install(std::shared_ptr<InputClock> clock);
};

} // namespace platform
