#pragma once

#include "platform/Geometry/Geometry.h"
#include "platform/ScreenCapture/Coordinates.h"
#include "platform/ScreenCapture/ShareableContent.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

class X11Connection;

// A window as the list shows it, with what the role's answers need beside it.
struct X11WindowInfo {
    ShareableWindow window;
    std::optional<std::int64_t> pid;
    bool isDesktop = false;
};

// The windows of an X11 desktop: the window manager's client list (the
// root's children, a frame standing for its client, when no window manager
// runs), each with its title, owner, layer and place.
class X11WindowList {
public:
    explicit X11WindowList(X11Connection& connection);

    // Front to back; frames in the given space, on screen meaning on `rootArea`.
    std::vector<X11WindowInfo> frontToBack(const CoordinateSpace& space, const Rect& rootArea);
    // Whether the window manager publishes its stacking list.
    bool windowManagerRuns();

private:
    std::optional<X11WindowInfo> describe(std::uint32_t window, const CoordinateSpace& space, const Rect& rootArea);

    X11Connection& connection_;
};

} // namespace platform
