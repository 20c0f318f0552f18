/*
 * Asks the accessibility bus's X11 connection which client window lies under a root pixel, then
 * fills a WindowUnderPoint with its desktop flag, pid, name and frames. It gives nothing when
 * there is no connection or the connection reports an error.
 */
#include "platform/Accessibility/X11WindowFinder.h"

#include "platform/Accessibility/AtspiBus.h"
#include "platform/X11/X11Connection.h"

#include <utility>

namespace platform {

X11WindowFinder::X11WindowFinder(std::shared_ptr<AtspiBus> bus) : bus_(std::move(bus)) {}

std::optional<WindowUnderPoint> X11WindowFinder::windowAt(Point rootPixel) {
    auto* x11 = bus_->x11();
    if (!x11 || x11->hasError()) {
        return std::nullopt;
    }
    xcb_window_t client = x11->clientWindowAt(static_cast<int>(rootPixel.x), static_cast<int>(rootPixel.y));
    WindowUnderPoint window;
    if (client == XCB_WINDOW_NONE) {
        // No window counts as the bare root only when no error came with that answer.
        if (x11->hasError()) {
            return std::nullopt;
        }
        // The bare root: without a desktop window it shows between the windows.
        window.desktop = true;
        return window;
    }
    window.window = client;
    window.desktop = x11->hasWindowType(client, {"_NET_WM_WINDOW_TYPE_DESKTOP"});
    window.pid = x11->windowPid(client);
    window.name = x11->windowName(client).value_or("");
    window.frame = x11->rootGeometry(client);
    // frame is the client's own geometry; outerFrame is that of its top-level ancestor, which can
    // be larger.
    window.outerFrame = x11->rootGeometry(x11->topLevelOf(client));
    return window;
}

} // namespace platform
