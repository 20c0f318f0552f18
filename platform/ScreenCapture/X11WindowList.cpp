/*
 * Lists windows front to back with what capture needs of each. frontToBack takes ids from
 * _NET_CLIENT_LIST_STACKING when windowManagerRuns confirms it is published, or from the root's
 * children otherwise, then reverses that bottom-to-top order and asks describe about each id.
 * describe reads attributes, geometry, title, class, pid, _NET_WM_STATE and _NET_WM_WINDOW_TYPE
 * and maps them to a layer and visibility. It drops windows that are input-only or whose geometry
 * cannot be read.
 */
#include "platform/ScreenCapture/X11WindowList.h"

#include "platform/X11/X11Connection.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace platform {

X11WindowList::X11WindowList(X11Connection& connection) : connection_(connection) {}

bool X11WindowList::windowManagerRuns() {
    // A live window manager alone is not enough; the stacking list must also be present with type
    // WINDOW.
    if (!hasLiveWindowManager(connection_)) {
        return false;
    }
    return connection_.propertyType(connection_.root(), "_NET_CLIENT_LIST_STACKING") == XCB_ATOM_WINDOW;
}

std::optional<X11WindowInfo> X11WindowList::describe(std::uint32_t id, const CoordinateSpace& space, const Rect& rootArea) {
    xcb_connection_t* c = connection_.get();
    auto attributes = xcbReply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
    if (!attributes || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
        return std::nullopt;
    }
    auto area = connection_.rootGeometry(id);
    if (!area) {
        return std::nullopt;
    }
    X11WindowInfo info;
    ShareableWindow& window = info.window;
    window.windowID = id;
    window.title = connection_.windowName(id);

    // A window without a class gets an empty string, which below serves as both bundle identifier
    // and application name.
    std::string className = connection_.windowClass(id).value_or("");
    // Owner details are set only for windows that publish a pid; the others keep no owning
    // application.
    if (auto pid = connection_.cardinalProperty(id, "_NET_WM_PID", XCB_ATOM_ANY)) {
        info.pid = *pid;
        OwningApplication owner;
        owner.processID = static_cast<pid_t>(*pid);
        owner.bundleIdentifier = className;
        owner.applicationName = className;
        if (owner.applicationName.empty()) {
            // With no class, the name comes from the first line of the process's /proc comm file;
            // a process already gone leaves it empty.
            std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
            std::getline(comm, owner.applicationName);
        }
        window.owningApplication = owner;
    }

    bool hidden = false;
    bool above = false;
    for (xcb_atom_t state : connection_.atomListProperty(id, "_NET_WM_STATE")) {
        hidden = hidden || state == connection_.atom("_NET_WM_STATE_HIDDEN");
        above = above || state == connection_.atom("_NET_WM_STATE_ABOVE");
    }
    window.windowLayer = above ? WindowLayer::floating : WindowLayer::normal;
    auto types = connection_.atomListProperty(id, "_NET_WM_WINDOW_TYPE");
    // Only the first listed type counts; a type not matched below keeps the layer set from
    // _NET_WM_STATE.
    if (!types.empty()) {
        xcb_atom_t type = types.front();
        auto is = [&](const char* name) { return type == connection_.atom(name); };
        if (is("_NET_WM_WINDOW_TYPE_DESKTOP")) {
            window.windowLayer = WindowLayer::desktop;
            info.isDesktop = true;
        } else if (is("_NET_WM_WINDOW_TYPE_DOCK")) {
            window.windowLayer = WindowLayer::dock;
        } else if (is("_NET_WM_WINDOW_TYPE_MENU") || is("_NET_WM_WINDOW_TYPE_POPUP_MENU") ||
                   is("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU") || is("_NET_WM_WINDOW_TYPE_TOOLTIP")) {
            window.windowLayer = WindowLayer::popUpMenu;
        } else if (is("_NET_WM_WINDOW_TYPE_NOTIFICATION") || is("_NET_WM_WINDOW_TYPE_SPLASH")) {
            window.windowLayer = WindowLayer::overlay;
        }
    }
    if (attributes->override_redirect) {
        // Override-redirect windows rank at least as pop-up menus; std::max keeps a higher layer
        // such as overlay, which relies on the enum's order.
        window.windowLayer = std::max(window.windowLayer, WindowLayer::popUpMenu);
    }

    bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    window.frame = space.serverFromRoot(*area);
    // isActive follows only _NET_WM_STATE_HIDDEN; isOnScreen also needs the window viewable and
    // overlapping rootArea.
    window.isActive = !hidden;
    window.isOnScreen = viewable && !hidden && !area->intersection(rootArea).isEmpty();
    return info;
}

std::vector<X11WindowInfo> X11WindowList::frontToBack(const CoordinateSpace& space, const Rect& rootArea) {
    std::vector<std::uint32_t> bottomToTop;
    if (windowManagerRuns()) {
        bottomToTop = connection_.windowListProperty(connection_.root(), "_NET_CLIENT_LIST_STACKING");
    } else {
        // No window manager: the root's children in stacking order; a child
        // that is a frame stands for the client inside it (the one with WM_STATE).
        for (std::uint32_t candidate : connection_.childrenOf(connection_.root())) {
            // Only one level down is searched, and the first child with WM_STATE wins; a frame
            // with no such child is listed itself.
            if (!connection_.hasWmState(candidate)) {
                for (std::uint32_t inner : connection_.childrenOf(candidate)) {
                    if (connection_.hasWmState(inner)) {
                        candidate = inner;
                        break;
                    }
                }
            }
            bottomToTop.push_back(candidate);
        }
    }
    std::vector<X11WindowInfo> result;
    // The list runs bottom to top, so walking it in reverse puts the front window first.
    for (auto it = bottomToTop.rbegin(); it != bottomToTop.rend(); ++it) {
        if (auto info = describe(*it, space, rootArea)) {
            result.push_back(std::move(*info));
        }
    }
    return result;
}

} // namespace platform
