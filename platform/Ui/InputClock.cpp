#include "platform/Ui/InputClock.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Shared/InstalledInstance.h"
#include "platform/X11/X11Connection.h"

#include <xcb/sync.h>

#include <cstring>
#include <string_view>

namespace platform {
namespace {

// The SYNC extension's SERVERTIME counter: the X server's time in
// milliseconds, the same count its events carry.
std::optional<xcb_sync_counter_t> serverTimeCounter(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_sync_id);
    if (!extension || !extension->present) {
        return std::nullopt;
    }
    // The protocol asks for its version first (Qt has done so on its
    // connection already; asking again is harmless).
    auto version = xcbReply(xcb_sync_initialize_reply(
        connection, xcb_sync_initialize(connection, XCB_SYNC_MAJOR_VERSION, XCB_SYNC_MINOR_VERSION), nullptr));
    auto list = xcbReply(
        xcb_sync_list_system_counters_reply(connection, xcb_sync_list_system_counters(connection), nullptr));
    if (!version || !list) {
        return std::nullopt;
    }
    // Each entry is a counter (4 bytes), its resolution (8), the name's
    // length (2) and the name, padded to 4 bytes. Read by hand: xcb's
    // accessors place the name two bytes off (they pad the 14-byte head to 16).
    constexpr std::size_t head = 14;
    const auto* entry = reinterpret_cast<const std::uint8_t*>(list.get() + 1);
    const auto* end = entry + std::size_t{list->length} * 4;
    for (std::uint32_t index = 0; index < list->counters_len && entry + head <= end; ++index) {
        xcb_sync_counter_t counter = 0;
        std::uint16_t nameLength = 0;
        std::memcpy(&counter, entry, sizeof counter);
        std::memcpy(&nameLength, entry + 12, sizeof nameLength);
        if (entry + head + nameLength > end) {
            break;
        }
        if (std::string_view(reinterpret_cast<const char*>(entry + head), nameLength) == "SERVERTIME") {
            return counter;
        }
        entry += (head + nameLength + 3) & ~std::size_t{3};
    }
    return std::nullopt;
}

// Reads the server's time on Qt's own connection: one round trip.
class X11InputClock : public InputClock {
public:
    std::optional<Time> now() override {
        assertMain();
        xcb_connection_t* connection = qtConnection();
        if (!connection) {
            return std::nullopt;
        }
        if (!counter_) {
            counter_ = serverTimeCounter(connection);
        }
        if (!*counter_) {
            return std::nullopt;
        }
        auto value = xcbReply(
            xcb_sync_query_counter_reply(connection, xcb_sync_query_counter(connection, **counter_), nullptr));
        if (!value) {
            return std::nullopt;
        }
        // The server counts in 32 bits, as its event times do.
        return static_cast<Time>(value->counter_value.lo);
    }

private:
    // Looked up once: outer empty until then, inner empty when the server has none.
    std::optional<std::optional<xcb_sync_counter_t>> counter_;
};

InstalledInstance<InputClock>& sharedClock() {
    static auto* instance = new InstalledInstance<InputClock>(std::make_shared<X11InputClock>());
    return *instance;
}

} // namespace

InputClock& InputClock::shared() { return sharedClock().get(); }

std::shared_ptr<InputClock> InputClock::install(std::shared_ptr<InputClock> clock) {
    return sharedClock().install(std::move(clock));
}

} // namespace platform
