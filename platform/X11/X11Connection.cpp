/*
 * Wraps an XCB connection to one screen, with helpers for atoms, window properties and walks of
 * the window tree. Free functions detect a live EWMH window manager, a compositing manager and the
 * DAMAGE extension, and find Qt's own connection. Most helpers send a request and block for its
 * reply, one round trip each. Failures come back as empty values, None or nullopt, not errors.
 * Atom names are cached under atomMutex_.
 */
#include "platform/X11/X11Connection.h"

#include <QGuiApplication>

#include <xcb/damage.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {
namespace {

// Deep enough for any window manager's frames, short enough to stay cheap.
constexpr int maxClientSearchDepth = 4;

// Enough for any property read whole here (a long title, the resource
// database), in 32-bit units.
constexpr std::uint32_t maxPropertyUnits = 1 << 16;

} // namespace

// WM_CLASS holds the instance name, a NUL, then the class name and a NUL. This returns the second
// part: "xterm\0XTerm\0" gives "XTerm". Text without a NUL gives an empty string.
std::string wmClassName(const std::string& wmClass) {
    std::size_t split = wmClass.find('\0');
    if (split == std::string::npos) {
        return {};
    }
    std::string className = wmClass.substr(split + 1);
    return className.substr(0, className.find('\0'));
}

bool compositingManagerRuns(xcb_connection_t* connection, int screenNumber) {
    // A compositing manager owns the selection _NET_WM_CM_S<screen>, e.g. _NET_WM_CM_S0 for screen
    // 0.
    const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
    // only_if_exists=1 creates no atom. If the atom was never interned, no manager can own it.
    auto atom = xcbReply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) {
        return false;
    }
    auto owner = xcbReply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

// EWMH check: the root's _NET_SUPPORTING_WM_CHECK names a window, and that window's own property
// must name itself. A value left behind by a manager that has exited fails, since that window is
// gone or no longer points back.
bool hasLiveWindowManager(X11Connection& connection) {
    auto check = connection.windowListProperty(connection.root(), "_NET_SUPPORTING_WM_CHECK");
    if (check.empty() || check.front() == XCB_WINDOW_NONE) {
        return false;
    }
    auto own = connection.windowListProperty(check.front(), "_NET_SUPPORTING_WM_CHECK");
    return !own.empty() && own.front() == check.front();
}

std::optional<std::uint8_t> damageNotifyEvent(xcb_connection_t* connection) {
    // The extension must be present and its version negotiated before its events are used.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!extension || !extension->present) {
        return std::nullopt;
    }
    auto version = xcbReply(xcb_damage_query_version_reply(
        connection, xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    if (!version) {
        return std::nullopt;
    }
    // DamageNotify's code is the extension's first event code plus its offset, so callers can
    // match events by response type.
    return static_cast<std::uint8_t>(extension->first_event + XCB_DAMAGE_NOTIFY);
}

xcb_connection_t* qtConnection() {
    auto* app = qGuiApp;
    // Returns Qt's connection only under the xcb platform plugin; otherwise, or before the
    // application exists, it returns null.
    if (!app || QGuiApplication::platformName() != "xcb") {
        return nullptr;
    }
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

std::unique_ptr<X11Connection> X11Connection::open(const char* displayName) {
    // With no name given, $DISPLAY is used, and an empty or missing name fails at once.
    const char* name = displayName ? displayName : std::getenv("DISPLAY");
    if (!name || !*name) {
        return nullptr;
    }
    int screenNumber = 0;
    // xcb_connect returns a connection object even on failure, so the error flag is checked and a
    // failed connection still disconnected. The screen number comes from the display string, e.g.
    // ":0.1" gives 1.
    xcb_connection_t* connection = xcb_connect(name, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) {
            xcb_disconnect(connection);
        }
        return nullptr;
    }
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The roots iterator is stepped to the requested screen, and a number beyond the last screen
    // fails.
    for (int i = 0; i < screenNumber && iterator.rem; ++i) {
        xcb_screen_next(&iterator);
    }
    if (!iterator.rem || !iterator.data) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11Connection>(new X11Connection(connection, iterator.data, screenNumber));
}

// Takes ownership of the connection, which the destructor disconnects. screen_ points into the
// setup data the connection owns.
X11Connection::X11Connection(xcb_connection_t* connection, const xcb_screen_t* screen, int screenNumber)
    : connection_(connection), screen_(screen), screenNumber_(screenNumber), root_(screen->root) {}

X11Connection::~X11Connection() { xcb_disconnect(connection_); }

// The cache is checked under the lock, but the lock is released for the round trip so other
// lookups are not held up. Two threads interning one name both store the same atom.
// only_if_exists=0 creates the atom if needed, and a failed request is not cached.
xcb_atom_t X11Connection::atom(std::string_view name) {
    std::string key(name);
    {
        std::lock_guard lock(atomMutex_);
        if (auto found = atoms_.find(key); found != atoms_.end()) {
            return found->second;
        }
    }
    auto reply = xcbReply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(key.size()), key.data()), nullptr));
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    std::lock_guard lock(atomMutex_);
    atoms_[key] = reply->atom;
    return reply->atom;
}

Rect X11Connection::rootRect() {
    // The live root geometry follows screen resizes. The setup-time size is used only if the query
    // fails.
    if (auto geometry = xcbReply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr))) {
        return {0, 0, double(geometry->width), double(geometry->height)};
    }
    return {0, 0, double(screen_->width_in_pixels), double(screen_->height_in_pixels)};
}

std::string X11Connection::atomName(xcb_atom_t atom) {
    auto reply = xcbReply(xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
    if (!reply) {
        return {};
    }
    return std::string(xcb_get_atom_name_name(reply.get()), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

std::optional<std::uint32_t> X11Connection::cardinalProperty(xcb_window_t window, std::string_view name, xcb_atom_t type) {
    xcb_atom_t property = atom(name);
    if (property == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    auto reply = xcbReply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, 1), nullptr));
    // The value length is in bytes, so fewer than 4 means no complete value.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

std::vector<std::uint32_t> X11Connection::windowListProperty(xcb_window_t window, std::string_view name) {
    return listProperty(window, name, XCB_ATOM_WINDOW, maxPropertyUnits);
}

std::vector<std::uint32_t> X11Connection::atomListProperty(xcb_window_t window, std::string_view name) {
    return listProperty(window, name, XCB_ATOM_ATOM, maxPropertyUnits);
}

std::vector<std::uint32_t> X11Connection::cardinalListProperty(xcb_window_t window, std::string_view name,
                                                               std::uint32_t maxValues) {
    return listProperty(window, name, XCB_ATOM_CARDINAL, maxValues);
}

std::vector<std::uint32_t> X11Connection::listProperty(xcb_window_t window, std::string_view name, xcb_atom_t type,
                                                       std::uint32_t maxValues) {
    std::vector<std::uint32_t> result;
    xcb_atom_t property = atom(name);
    if (property == XCB_ATOM_NONE) {
        return result;
    }
    auto reply = xcbReply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, maxValues), nullptr));
    if (!reply || reply->format != 32) {
        return result;
    }
    // The byte length divided by 4 gives the number of 32-bit values; a type mismatch gave format
    // 0 and an empty result above.
    int count = xcb_get_property_value_length(reply.get()) / 4;
    auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    result.assign(values, values + count);
    return result;
}

std::optional<std::string> X11Connection::textProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    if (property == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    auto reply = xcbReply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, maxPropertyUnits), nullptr));
    // Only 8-bit data is read as text. A missing property reports type None.
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) {
        return std::nullopt;
    }
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::optional<std::string> X11Connection::windowName(xcb_window_t window) {
    // Prefers the UTF-8 _NET_WM_NAME, then falls back to the legacy WM_NAME in whatever type it
    // holds.
    if (auto name = textProperty(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"))) {
        return name;
    }
    return textProperty(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
}

std::optional<pid_t> X11Connection::windowPid(xcb_window_t window) {
    auto pid = cardinalProperty(window, "_NET_WM_PID");
    // A pid of 0 is treated as absent.
    if (!pid || *pid == 0) {
        return std::nullopt;
    }
    return static_cast<pid_t>(*pid);
}

std::optional<std::string> X11Connection::windowClass(xcb_window_t window) {
    auto value = textProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    // Without a NUL there is no class part, which is different from an empty class name.
    if (!value || value->find('\0') == std::string::npos) {
        return std::nullopt;
    }
    return wmClassName(*value);
}

bool X11Connection::hasWindowType(xcb_window_t window, std::initializer_list<std::string_view> types) {
    const auto held = atomListProperty(window, "_NET_WM_WINDOW_TYPE");
    for (auto type : types) {
        // Each name is interned, and a match on any one listed type is enough.
        xcb_atom_t wanted = atom(type);
        if (wanted != XCB_ATOM_NONE && std::find(held.begin(), held.end(), wanted) != held.end()) {
            return true;
        }
    }
    return false;
}

xcb_atom_t X11Connection::propertyType(xcb_window_t window, std::string_view name) {
    xcb_atom_t property = atom(name);
    if (property == XCB_ATOM_NONE) {
        return XCB_ATOM_NONE;
    }
    auto reply = xcbReply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    return reply ? reply->type : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t X11Connection::parentOf(xcb_window_t window) {
    auto reply = xcbReply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!reply) {
        return XCB_WINDOW_NONE;
    }
    return reply->parent;
}

std::vector<xcb_window_t> X11Connection::childrenOf(xcb_window_t window) {
    auto reply = xcbReply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!reply) {
        return {};
    }
    auto* children = xcb_query_tree_children(reply.get());
    return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(reply.get()));
}

// A window manager puts WM_STATE on client windows and not on its frames, which is how clients are
// told apart from frames.
bool X11Connection::hasWmState(xcb_window_t window) { return propertyType(window, "WM_STATE") != XCB_ATOM_NONE; }

bool X11Connection::isViewable(xcb_window_t window) {
    auto reply = xcbReply(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

xcb_window_t X11Connection::clientWindowOf(xcb_window_t topLevel) {
    if (hasWmState(topLevel)) {
        return topLevel;
    }
    // Breadth-first below the frame, topmost children first.
    std::vector<xcb_window_t> level{topLevel};
    // The search goes level by level to depth 4. Children are taken in reverse because QueryTree
    // lists them bottom to top, so the topmost match wins. With no match, the top-level itself is
    // returned.
    for (int depth = 0; depth < maxClientSearchDepth && !level.empty(); ++depth) {
        std::vector<xcb_window_t> next;
        for (auto window : level) {
            auto children = childrenOf(window);
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                if (hasWmState(*it)) {
                    return *it;
                }
                next.push_back(*it);
            }
        }
        level = std::move(next);
    }
    return topLevel;
}

xcb_window_t X11Connection::clientWindowContaining(xcb_window_t window) {
    xcb_window_t current = window;
    xcb_window_t topLevel = XCB_WINDOW_NONE;
    // Climbs toward the root and returns the first ancestor with WM_STATE. The guard of 64 steps
    // bounds the climb. If none has WM_STATE, topLevel holds the last window reached below the
    // root, and the search goes down from there.
    for (int guard = 0; guard < 64 && current != XCB_WINDOW_NONE && current != root_; ++guard) {
        if (hasWmState(current)) {
            return current;
        }
        topLevel = current;
        current = parentOf(current);
    }
    // Happens when the window is None or the root itself.
    if (topLevel == XCB_WINDOW_NONE) {
        return XCB_WINDOW_NONE;
    }
    return clientWindowOf(topLevel);
}

xcb_window_t X11Connection::clientWindowAt(int rootX, int rootY) {
    // Translating root coordinates within the root reports the root child under the point, usually
    // a frame, which is then resolved to its client.
    auto reply = xcbReply(xcb_translate_coordinates_reply(
        connection_,
        xcb_translate_coordinates(connection_, root_, root_, static_cast<int16_t>(rootX), static_cast<int16_t>(rootY)),
        nullptr));
    if (!reply || reply->child == XCB_WINDOW_NONE) {
        return XCB_WINDOW_NONE;
    }
    return clientWindowOf(reply->child);
}

xcb_window_t X11Connection::topLevelOf(xcb_window_t window) {
    xcb_window_t current = window;
    // Returns the ancestor whose parent is the root. It gives None for the root itself, after 64
    // steps, or when a tree query fails, since parentOf then gives None.
    for (int guard = 0; guard < 64 && current != XCB_WINDOW_NONE && current != root_; ++guard) {
        xcb_window_t parent = parentOf(current);
        if (parent == root_) {
            return current;
        }
        current = parent;
    }
    return XCB_WINDOW_NONE;
}

std::optional<Rect> X11Connection::rootGeometry(xcb_window_t window) {
    if (window == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    // Both requests are sent before either reply is awaited, so the two queries cost one round
    // trip. The rectangle is the window's origin in root coordinates with its size, border
    // excluded.
    auto geometryCookie = xcb_get_geometry(connection_, window);
    auto placeCookie = xcb_translate_coordinates(connection_, window, root_, 0, 0);
    auto geometry = xcbReply(xcb_get_geometry_reply(connection_, geometryCookie, nullptr));
    auto place = xcbReply(xcb_translate_coordinates_reply(connection_, placeCookie, nullptr));
    if (!geometry || !place) {
        return std::nullopt;
    }
    return Rect{static_cast<double>(place->dst_x), static_cast<double>(place->dst_y), static_cast<double>(geometry->width),
                static_cast<double>(geometry->height)};
}

} // namespace platform
