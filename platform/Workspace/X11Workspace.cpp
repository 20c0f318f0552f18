/*
 * Implements the workspace over its own X11 connection, opened on first use and reopened after an
 * error. frontmostApplication and activate hold mutex_ for the whole call, so one thread uses that
 * connection at a time. openURL only checks the address and posts the open to the main thread.
 */
#include "platform/Workspace/X11Workspace.h"

#include "platform/Dispatch/Dispatch.h"
#include "platform/X11/X11Connection.h"

#include <QDesktopServices>
#include <QUrl>

#include <fstream>

namespace platform {
namespace {

// Prefers the WM_CLASS class name, then the first line of the process's /proc comm file. The
// result is empty when neither is available, including when the comm file cannot be read.
std::string applicationName(X11Connection& x11, xcb_window_t window, std::optional<pid_t> pid) {
    if (auto className = x11.windowClass(window); className && !className->empty()) {
        return *className;
    }
    if (pid) {
        std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        return name;
    }
    return {};
}

} // namespace

X11Workspace::X11Workspace(const char* displayName) {
    // A null name leaves hasDisplayName_ false, so X11Connection::open falls back to $DISPLAY.
    if (displayName) {
        displayName_ = displayName;
        hasDisplayName_ = true;
    }
}

X11Workspace::~X11Workspace() = default;

X11Connection* X11Workspace::connection() {
    // A connection in error stays broken, so it is dropped and opened again. The result may still
    // be null when no display is reachable. Callers hold mutex_.
    if (connection_ && connection_->hasError()) {
        connection_.reset();
    }
    if (!connection_) {
        connection_ = X11Connection::open(hasDisplayName_ ? displayName_.c_str() : nullptr);
    }
    return connection_.get();
}

bool X11Workspace::openURL(const std::string& url) {
    QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    // Only web addresses: another scheme could start any program the desktop
    // binds to it.
    if (!address.isValid() || (address.scheme() != "https" && address.scheme() != "http") || address.host().isEmpty()) {
        return false;
    }
    // A true result means the address passed the check and was queued, not that a browser opened
    // it.
    Dispatch::onMain([address] { QDesktopServices::openUrl(address); });
    return true;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    std::lock_guard lock(mutex_);
    auto* x11 = connection();
    if (!x11) {
        return std::nullopt;
    }
    xcb_window_t active = XCB_WINDOW_NONE;
    auto windows = hasLiveWindowManager(*x11) ? x11->windowListProperty(x11->root(), "_NET_ACTIVE_WINDOW")
                                              : std::vector<std::uint32_t>{};
    // The server's input focus is asked instead when no window manager is live, or when
    // _NET_ACTIVE_WINDOW is empty or None.
    if (!windows.empty() && windows.front() != XCB_WINDOW_NONE) {
        active = windows.front();
    } else if (auto focus = xcbReply(xcb_get_input_focus_reply(x11->get(), xcb_get_input_focus(x11->get()), nullptr))) {
        // PointerRoot and None name no window. A real focus window may be a subwindow, so it is
        // mapped up to its client window.
        if (focus->focus != XCB_WINDOW_NONE && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT) {
            active = x11->clientWindowContaining(focus->focus);
        }
    }
    if (active == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    RunningApplication application;
    auto pid = x11->windowPid(active);
    // A window without _NET_WM_PID gives pid 0.
    application.pid = pid.value_or(0);
    application.bundleIdentifier = x11->windowClass(active).value_or("");
    application.name = applicationName(*x11, active, pid);
    return application;
}

bool X11Workspace::activate(pid_t pid) {
    std::lock_guard lock(mutex_);
    auto* x11 = connection();
    if (!x11 || pid <= 0) {
        return false;
    }
    xcb_connection_t* c = x11->get();
    bool managed = hasLiveWindowManager(*x11);
    auto stacking = managed ? x11->windowListProperty(x11->root(), "_NET_CLIENT_LIST_STACKING")
                            : std::vector<std::uint32_t>{};
    // Without a manager, the root's children come in bottom-to-top stacking order. Only mapped
    // ones count, each replaced by its client window so its _NET_WM_PID can be read.
    if (!managed) {
        for (auto topLevel : x11->childrenOf(x11->root())) {
            if (x11->isViewable(topLevel)) {
                stacking.push_back(x11->clientWindowOf(topLevel));
            }
        }
    }
    // Bottom to top: the last match is the application's topmost window. All
    // of its windows on screen come forward, in their own order, so the
    // topmost one ends up on top and focused; a minimised one stays where it is
    // unless it is the application's only window.
    std::vector<xcb_window_t> matches;
    std::vector<xcb_window_t> shown;
    for (auto window : stacking) {
        if (x11->windowPid(window) == pid) {
            matches.push_back(window);
            if (x11->isViewable(window)) {
                shown.push_back(window);
            }
        }
    }
    if (matches.empty()) {
        return false;
    }
    if (shown.empty()) {
        // Example: if the application's windows A and B are both unmapped (say, minimised), shown
        // becomes [B], the topmost match.
        shown.push_back(matches.back());
    }
    for (auto target : shown) {
        if (managed) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = target;
            message.type = x11->atom("_NET_ACTIVE_WINDOW");
            message.data.data32[0] = 2;  // asked for by a pager-like tool, so the manager complies
            message.data.data32[1] = XCB_CURRENT_TIME;
            auto current = x11->windowListProperty(x11->root(), "_NET_ACTIVE_WINDOW");
            // The currently active window is read for each message, and 0 is sent when there is
            // none.
            message.data.data32[2] = current.empty() ? std::uint32_t{0} : current.front();
            // Sent to the root with both substructure masks, as EWMH requires, so the window
            // manager receives it.
            xcb_send_event(c, 0, x11->root(),
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
        } else {
            const std::uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(c, target, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        }
    }
    if (!managed) {
        // Each window was raised in turn, so the last one is on top and takes the focus. The focus
        // reverts to PointerRoot if that window goes away.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, shown.back(), XCB_CURRENT_TIME);
    }
    // No reply is awaited here, so the queued requests must be flushed or they would stay in the
    // buffer.
    xcb_flush(c);
    return true;
}

} // namespace platform
