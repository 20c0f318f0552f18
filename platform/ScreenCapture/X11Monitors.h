#pragma once

#include "platform/Geometry/Geometry.h"
#include "platform/ScreenCapture/Coordinates.h"
#include "platform/ScreenCapture/Screen.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class X11Connection;

// A monitor as RandR reports it, in root pixels.
struct X11Monitor {
    std::string name;
    std::uint32_t displayID = 0;
    bool primary = false;
    Rect root;  // root pixels
    double millimetresWide = 0;
};

// The monitors of an X11 screen (RandR 1.5; the whole root when RandR has
// none), the scale the desktop asks for, and the screens and coordinate
// space made of them. Asked anew each time: monitors come and go.
class X11Monitors {
public:
    explicit X11Monitors(X11Connection& connection);

    // The monitors, the primary one first.
    std::vector<X11Monitor> monitors();
    // Device pixels per point: Xft.dpi / 96, 1.0 when unset.
    double scale();
    // The space of the monitors given, the first one's origin at the top left.
    CoordinateSpace spaceFor(const std::vector<X11Monitor>& monitors, double scale) const;
    CoordinateSpace coordinateSpace();
    std::vector<Screen> screens();

private:
    X11Connection& connection_;
    bool hasRandr15_ = false;
};

} // namespace platform
