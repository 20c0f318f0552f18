#include "platform/Events/X11ScreenChanges.h"

#include "platform/X11/X11Connection.h"

#include <xcb/randr.h>

namespace platform {

X11ScreenChanges::X11ScreenChanges(X11Connection& connection) {
    xcb_connection_t* c = connection.get();
    const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (!randr || !randr->present) {
        return;
    }
    eventBase_ = randr->first_event;
    xcb_randr_select_input(c, connection.root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    xcb_flush(c);
}

bool X11ScreenChanges::isChange(std::uint8_t eventType) const {
    return eventBase_ != 0 &&
           (eventType == eventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || eventType == eventBase_ + XCB_RANDR_NOTIFY);
}

} // namespace platform
