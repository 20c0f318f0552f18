#pragma once

#include "platform/Geometry/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// What a screen says about itself besides its frame. `screenNumber` is the
// number that ties a screen to the capture display it shows (the display's
// `displayID`); a screen may have none.
struct DeviceDescription {
    std::optional<std::int64_t> screenNumber;
    Size pixelSize;   // the screen's size in device pixels
    double dpi = 96;  // dots per inch the desktop asks for
    friend bool operator==(const DeviceDescription&, const DeviceDescription&) = default;
};

// One screen of the desktop (one RandR monitor on X11).
struct Screen {
    std::string localizedName;
    // Points, origin at the bottom left of the primary screen, y growing upwards.
    Rect frame;
    // Device pixels per point (Xft.dpi / 96 on X11, 1.0 when unset).
    double backingScaleFactor = 1.0;
    DeviceDescription deviceDescription;
    friend bool operator==(const Screen&, const Screen&) = default;
};

} // namespace platform
