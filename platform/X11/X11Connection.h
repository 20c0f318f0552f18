#pragma once

#include "platform/Geometry/Geometry.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace platform {

class X11Connection;

// An xcb reply, freed with the C allocator that made it.
template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XcbReply<T> xcbReply(T* raw) {
    return XcbReply<T>(raw, &std::free);
}

// The class part of a WM_CLASS value ("instance\0class\0"); empty when the
// value has no class part.
std::string wmClassName(const std::string& wmClass);

// Whether a compositing manager runs on the screen: the screen's composite
// selection (_NET_WM_CM_S<screen>) has an owner. Takes any connection, also
// one this layer does not own (Qt's).
bool compositingManagerRuns(xcb_connection_t* connection, int screenNumber);

// Whether a window manager that keeps the EWMH root properties runs now: a
// manager that quit leaves its root properties behind, stale; its check
// window, which names itself, goes with it.
bool hasLiveWindowManager(X11Connection& connection);

// The response type of DAMAGE's notices on the connection; nothing when the
// server lacks DAMAGE or does not answer its version query (which must come
// before any other DAMAGE request). Takes any connection, like the above.
std::optional<std::uint8_t> damageNotifyEvent(xcb_connection_t* connection);

// Qt's own connection to the X server; null when Qt runs on another platform
// (offscreen) or there is no GUI application. Requests with replies may be
// made on it; its events are Qt's.
xcb_connection_t* qtConnection();

// One xcb connection and the window-tree questions the backends ask of it.
// The calls may be made from any thread (xcb itself is thread-safe).
class X11Connection {
public:
    // Nothing when no display can be reached, or it has no screen of the
    // number the name gives. `displayName` null: $DISPLAY.
    static std::unique_ptr<X11Connection> open(const char* displayName = nullptr);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }
    // The screen the display name chose (its root, depth, size at connect).
    const xcb_screen_t& screen() const { return *screen_; }
    int screenNumber() const { return screenNumber_; }
    bool hasError() const { return xcb_connection_has_error(connection_) != 0; }
    // The root window's size now (it grows and shrinks with the monitors);
    // its size at connect when the server does not answer.
    Rect rootRect();

    // Interned atom, cached; XCB_ATOM_NONE on failure.
    xcb_atom_t atom(std::string_view name);
    // The atom's name; empty when the server does not know it.
    std::string atomName(xcb_atom_t atom);

    // The first value of a 32-bit property of the given type (any: XCB_ATOM_ANY).
    std::optional<std::uint32_t> cardinalProperty(xcb_window_t window, std::string_view name,
                                                  xcb_atom_t type = XCB_ATOM_CARDINAL);
    std::vector<std::uint32_t> windowListProperty(xcb_window_t window, std::string_view name);
    std::vector<std::uint32_t> atomListProperty(xcb_window_t window, std::string_view name);
    // A 32-bit CARDINAL property's values, up to `maxValues` of them.
    std::vector<std::uint32_t> cardinalListProperty(xcb_window_t window, std::string_view name,
                                                    std::uint32_t maxValues);
    // An 8-bit property as text (up to 256 KiB); nothing when unset or of
    // another type (any: XCB_GET_PROPERTY_TYPE_ANY).
    std::optional<std::string> textProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
    // The property's type; XCB_ATOM_NONE when the window has no such property.
    xcb_atom_t propertyType(xcb_window_t window, std::string_view name);
    // The window's title: _NET_WM_NAME, else WM_NAME.
    std::optional<std::string> windowName(xcb_window_t window);
    std::optional<pid_t> windowPid(xcb_window_t window);
    // The class part of WM_CLASS.
    std::optional<std::string> windowClass(xcb_window_t window);
    // Whether the window's _NET_WM_WINDOW_TYPE holds one of the types
    // ("_NET_WM_WINDOW_TYPE_DESKTOP"). One property read.
    bool hasWindowType(xcb_window_t window, std::initializer_list<std::string_view> types);

    xcb_window_t parentOf(xcb_window_t window);
    // Children from bottom to top of the stack.
    std::vector<xcb_window_t> childrenOf(xcb_window_t window);
    bool hasWmState(xcb_window_t window);
    bool isViewable(xcb_window_t window);

    // The client window (the one carrying WM_STATE) of a top-level window or
    // window-manager frame; the window itself when none is found below it.
    xcb_window_t clientWindowOf(xcb_window_t topLevel);
    // The client window a window belongs to: itself or its nearest ancestor
    // with WM_STATE, else the client of its top-level window. 0 for the root.
    xcb_window_t clientWindowContaining(xcb_window_t window);
    // The client window shown at a root position; 0 over the bare root.
    xcb_window_t clientWindowAt(int rootX, int rootY);
    // The child of the root that holds the window (a window manager's frame,
    // or the window itself); 0 for the root or a window that is gone.
    xcb_window_t topLevelOf(xcb_window_t window);
    // Where the window lies, in root pixels; nothing when it is gone.
    std::optional<Rect> rootGeometry(xcb_window_t window);

private:
    X11Connection(xcb_connection_t* connection, const xcb_screen_t* screen, int screenNumber);
    std::vector<std::uint32_t> listProperty(xcb_window_t window, std::string_view name, xcb_atom_t type,
                                            std::uint32_t maxValues);

    xcb_connection_t* connection_;
    const xcb_screen_t* screen_;  // in the connection's setup data
    int screenNumber_;
    xcb_window_t root_;
    std::mutex atomMutex_;
    std::unordered_map<std::string, xcb_atom_t> atoms_;
};

} // namespace platform
