#include "support/RootWindowState.h"

#include "support/X11TestDesktop.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace testing_support {
namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

struct Display {
    Display() : connection(xcb_connect(nullptr, nullptr)) {
        if (!xcb_connection_has_error(connection)) {
            root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        }
    }
    ~Display() { xcb_disconnect(connection); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    bool usable() const { return root != XCB_NONE; }
    // A round trip: the server has handled every request sent before.
    void sync() const { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }

    xcb_connection_t* connection;
    xcb_window_t root = XCB_NONE;
};

using Property = ScopedRootWindowState::Property;

// Every property of the root window with its value, the requests sent
// together and their answers read after.
std::map<xcb_atom_t, Property> readRootProperties(const Display& display) {
    std::map<xcb_atom_t, Property> properties;
    auto list = owned(xcb_list_properties_reply(display.connection, xcb_list_properties(display.connection, display.root),
                                                nullptr));
    if (!list) {
        return properties;
    }
    const xcb_atom_t* atoms = xcb_list_properties_atoms(list.get());
    std::vector<xcb_get_property_cookie_t> cookies;
    for (int i = 0; i < xcb_list_properties_atoms_length(list.get()); ++i) {
        cookies.push_back(xcb_get_property(display.connection, 0, display.root, atoms[i], XCB_GET_PROPERTY_TYPE_ANY, 0,
                                           0x1000000));
    }
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        auto reply = owned(xcb_get_property_reply(display.connection, cookies[i], nullptr));
        if (reply && reply->type != XCB_NONE) {
            const auto* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
            properties[atoms[i]] = Property{reply->type, reply->format,
                                            std::string(value, static_cast<std::size_t>(
                                                                   xcb_get_property_value_length(reply.get())))};
        }
    }
    return properties;
}

// The process of each client of the server, where the server knows it
// (X-Resource's QueryClientIds); nothing without that extension.
std::vector<pid_t> clientProcesses(const Display& display) {
    static xcb_extension_t resourceExtension = {"X-Resource", 0};
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(display.connection, &resourceExtension);
    if (!extension || !extension->present) {
        return {};
    }
    // One spec: every client (0), asking for its process id (mask 2).
    struct {
        std::uint8_t majorOpcode = 0;
        std::uint8_t minorOpcode = 0;
        std::uint16_t length = 0;
        std::uint32_t specCount = 1;
        std::uint32_t client = 0;
        std::uint32_t mask = 2;
    } request;
    constexpr std::uint8_t queryClientIds = 4;
    const xcb_protocol_request_t protocol = {1, &resourceExtension, queryClientIds, 0};
    // xcb_send_request writes into the two entries before the request's own.
    iovec parts[3] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    const unsigned sequence = xcb_send_request(display.connection, 0, parts + 2, &protocol);
    xcb_generic_error_t* error = nullptr;
    auto reply = owned(static_cast<std::uint8_t*>(xcb_wait_for_reply(display.connection, sequence, &error)));
    std::free(error);
    if (!reply) {
        return {};
    }
    // After the 32 bytes of the reply's head, each id: client, mask, the
    // value's length in bytes, then the value (the process id).
    auto word = [&](std::size_t offset) {
        std::uint32_t value = 0;
        std::memcpy(&value, reply.get() + offset, sizeof value);
        return value;
    };
    const std::size_t end = 32 + std::size_t{word(4)} * 4;
    const std::uint32_t count = word(8);
    std::vector<pid_t> processes;
    std::size_t offset = 32;
    for (std::uint32_t i = 0; i < count && offset + 12 <= end; ++i) {
        const std::uint32_t length = word(offset + 8);
        if ((word(offset + 4) & 2) && length == 4 && offset + 16 <= end) {
            processes.push_back(static_cast<pid_t>(word(offset + 12)));
        }
        offset += 12 + length;
    }
    return processes;
}

// Gone, or ended and not yet reaped (its connections are closed).
bool processEnded(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return true;
    }
    // The state follows the command's closing parenthesis.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

} // namespace

ScopedRootWindowState::ScopedRootWindowState() {
    Display display;
    if (!display.usable()) {
        return;
    }
    properties_ = readRootProperties(display);
    if (auto focus = owned(xcb_get_input_focus_reply(display.connection, xcb_get_input_focus(display.connection),
                                                     nullptr))) {
        focus_ = focus->focus;
    }
}

ScopedRootWindowState::~ScopedRootWindowState() {
    Display display;
    if (!display.usable()) {
        return;
    }
    // A client whose process has ended may still have requests the server
    // has not read; they come before the server lets the client go.
    waitFor(
        [&] {
            for (pid_t process : clientProcesses(display)) {
                if (processEnded(process)) {
                    return false;
                }
            }
            return true;
        },
        std::chrono::seconds(10));

    const auto now = readRootProperties(display);
    for (const auto& [atom, property] : now) {
        if (!properties_.contains(atom)) {
            xcb_delete_property(display.connection, display.root, atom);
        }
    }
    for (const auto& [atom, property] : properties_) {
        auto found = now.find(atom);
        if (found == now.end() || !(found->second == property)) {
            xcb_change_property(display.connection, XCB_PROP_MODE_REPLACE, display.root, atom, property.type,
                                property.format,
                                static_cast<std::uint32_t>(property.bytes.size() / (property.format / 8)),
                                property.bytes.data());
        }
    }
    // The focus a window manager held went with its window: a display that
    // had no window focused gets its focus back (a window that held it then
    // is the test's own business).
    if (focus_ == XCB_INPUT_FOCUS_POINTER_ROOT || focus_ == XCB_NONE) {
        auto focus = owned(xcb_get_input_focus_reply(display.connection, xcb_get_input_focus(display.connection),
                                                     nullptr));
        if (focus && focus->focus != focus_) {
            xcb_set_input_focus(display.connection, XCB_INPUT_FOCUS_POINTER_ROOT, focus_, XCB_CURRENT_TIME);
        }
    }
    display.sync();
}

std::set<std::string> ScopedRootWindowState::rootPropertyNames() {
    Display display;
    std::set<std::string> names;
    if (!display.usable()) {
        return names;
    }
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (const auto& entry : readRootProperties(display)) {
        cookies.push_back(xcb_get_atom_name(display.connection, entry.first));
    }
    for (auto cookie : cookies) {
        if (auto reply = owned(xcb_get_atom_name_reply(display.connection, cookie, nullptr))) {
            names.emplace(xcb_get_atom_name_name(reply.get()),
                          static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
        }
    }
    return names;
}

} // namespace testing_support
