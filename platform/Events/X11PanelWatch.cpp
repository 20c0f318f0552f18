#include "platform/Events/X11PanelWatch.h"

#include "platform/Events/X11PointerState.h"
#include "platform/X11/X11Connection.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstdlib>

namespace platform {

X11PanelWatch::X11PanelWatch(Handler handler) : handler_(std::move(handler)), connection_(X11Connection::open()) {
    if (!connection_) {
        return;
    }
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_->get(), connection_->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_->get());
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_->get()), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { read(); });
}

X11PanelWatch::~X11PanelWatch() = default;

bool X11PanelWatch::isMenuWindow(std::uint32_t window) {
    return connection_->hasWindowType(
        window, {"_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_MENU"});
}

bool X11PanelWatch::isPanel(std::uint32_t window) {
    if (!connection_ || window == 0) {
        return false;
    }
    const auto types = connection_->atomListProperty(window, "_NET_WM_WINDOW_TYPE");
    if (std::find(types.begin(), types.end(), connection_->atom("_NET_WM_WINDOW_TYPE_DOCK")) != types.end()) {
        return true;
    }
    if (!types.empty() || connection_->hasWmState(window)) {
        return false;
    }
    auto attributes = xcbReply(xcb_get_window_attributes_reply(
        connection_->get(), xcb_get_window_attributes(connection_->get(), window), nullptr));
    return attributes && attributes->override_redirect;
}

bool X11PanelWatch::buttonHeld() {
    if (!connection_) {
        return false;
    }
    constexpr std::uint16_t buttons =
        XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 | XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5;
    return (X11PointerState::query(*connection_).buttons & buttons) != 0;
}

void X11PanelWatch::read() {
    if (!connection_) {
        return;
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->get())) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
        switch (event->response_type & 0x7f) {
        case XCB_MAP_NOTIFY: {
            auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (map->override_redirect && isMenuWindow(map->window)) {
                menus_.insert(map->window);
                handler_(HostSignal::menuWindowShown, map->window);
            }
            break;
        }
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY: {
            // Both events carry the window in the same place.
            const std::uint32_t window = (event->response_type & 0x7f) == XCB_UNMAP_NOTIFY
                                             ? reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window
                                             : reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
            if (menus_.erase(window) > 0) {
                handler_(HostSignal::menuWindowHidden, window);
            }
            break;
        }
        default:
            break;
        }
    }
}

} // namespace platform
