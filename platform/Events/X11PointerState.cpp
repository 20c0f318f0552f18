#include "platform/Events/X11PointerState.h"

#include "platform/X11/X11Connection.h"

namespace platform {

X11PointerState X11PointerState::query(X11Connection& connection) {
    X11PointerState state;
    auto reply = xcbReply(
        xcb_query_pointer_reply(connection.get(), xcb_query_pointer(connection.get(), connection.root()), nullptr));
    if (!reply) {
        return state;
    }
    state.rootPixel = {static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
    state.child = reply->child;
    state.buttons = reply->mask;
    state.valid = reply->same_screen != 0;
    return state;
}

X11PointerState X11PointerState::at(X11Connection& connection, Point rootPixel) {
    X11PointerState state;
    state.rootPixel = rootPixel;
    xcb_window_t root = connection.root();
    auto reply = xcbReply(xcb_translate_coordinates_reply(
        connection.get(),
        xcb_translate_coordinates(connection.get(), root, root, static_cast<std::int16_t>(rootPixel.x),
                                  static_cast<std::int16_t>(rootPixel.y)),
        nullptr));
    if (reply) {
        state.child = reply->child;
        state.valid = true;
    }
    return state;
}

} // namespace platform
