#include "platform/Events/X11OwnWindowHitTest.h"

#include "platform/X11/X11Connection.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

namespace platform {

std::uint32_t clientUnder(X11Connection& connection, std::uint32_t rootChild) {
    if (rootChild == XCB_WINDOW_NONE) {
        return 0;
    }
    return connection.clientWindowOf(rootChild);
}

bool isOwnWindow(std::uint32_t client) {
    if (client == 0) {
        return false;
    }
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->handle() && window->winId() == client) {
            return true;
        }
    }
    return false;
}

bool pointerInOwnWindow(X11Connection& connection, std::uint32_t rootChild, Point rootPixel) {
    // An embedded window of ours (a tray icon docked into the tray host's
    // panel) sits below another client's top-level: the press is ours if any
    // window on the way down to the pointer's place is.
    xcb_window_t root = connection.root();
    xcb_window_t window = rootChild;
    while (window != XCB_WINDOW_NONE) {
        if (isOwnWindow(window)) {
            return true;
        }
        auto reply = xcbReply(xcb_translate_coordinates_reply(
            connection.get(),
            xcb_translate_coordinates(connection.get(), root, window, static_cast<std::int16_t>(rootPixel.x),
                                      static_cast<std::int16_t>(rootPixel.y)),
            nullptr));
        if (!reply || !reply->same_screen) {
            return false;
        }
        window = reply->child;
    }
    return false;
}

bool ownPopupShows() {
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWindow* window) { return window->type() == Qt::Popup && window->isVisible(); });
}

void OwnPresses::add(std::uint32_t time, std::uint32_t code) {
    presses_.emplace_back(time, code);
    if (presses_.size() > kept) {
        presses_.pop_front();
    }
}

bool OwnPresses::contains(std::uint32_t time, std::uint32_t code) const {
    return std::find(presses_.begin(), presses_.end(), std::make_pair(time, code)) != presses_.end();
}

} // namespace platform
