#pragma once

#include <cstdint>

namespace platform {

class X11Connection;

// Changes of the screens' layout (RandR) on a connection's root window.
class X11ScreenChanges {
public:
    // Asks for the notices; nothing comes on a server without RandR.
    explicit X11ScreenChanges(X11Connection& connection);

    // Whether an event of this type (the sent-event bit cleared) says that
    // the screens' layout has changed.
    bool isChange(std::uint8_t eventType) const;

private:
    std::uint8_t eventBase_ = 0;
};

} // namespace platform
