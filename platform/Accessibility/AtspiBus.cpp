#include "platform/Accessibility/AtspiBus.h"

#include "platform/Accessibility/AccessibilityBusAddress.h"
#include "platform/X11/X11Connection.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

struct PendingCallRelease {
    void operator()(DBusPendingCall* pending) const { dbus_pending_call_unref(pending); }
};
using PendingCall = std::unique_ptr<DBusPendingCall, PendingCallRelease>;

// A call that got no answer in time, as opposed to one that was refused.
bool gotNoAnswer(const char* errorName) {
    if (!errorName) {
        return false;
    }
    const std::string_view name(errorName);
    return name == DBUS_ERROR_NO_REPLY || name == DBUS_ERROR_TIMEOUT;
}

} // namespace

AtspiBus::AtspiBus(std::chrono::milliseconds timeout)
    : timeoutMs_(static_cast<int>(timeout.count())), queue_("accessibility") {}

AtspiBus::~AtspiBus() {
    queue_.sync([this] {
        windows_.reset();
        disconnect();
    });
}

BusMessage AtspiBus::newCall(const std::string& destination, const std::string& path, const char* interface,
                             const char* method, const std::function<void(DBusMessageIter*)>& append) {
    BusMessage message = newMethodCall(destination.c_str(), path.c_str(), interface, method);
    if (message && append) {
        DBusMessageIter args;
        dbus_message_iter_init_append(message.get(), &args);
        append(&args);
    }
    return message;
}

std::vector<BusMessage> AtspiBus::callAll(const std::vector<BusMessage>& calls) {
    std::vector<BusMessage> replies(calls.size());
    if (!ensureConnected()) {
        return replies;
    }
    std::vector<PendingCall> pending(calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const char* destination = calls[i] ? dbus_message_get_destination(calls[i].get()) : nullptr;
        if (destination && !unresponsive_.count(destination)) {
            DBusPendingCall* sent = nullptr;
            dbus_connection_send_with_reply(connection_.get(), calls[i].get(), &sent, timeoutMs_);
            pending[i].reset(sent);
        }
    }
    dbus_connection_flush(connection_.get());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (!pending[i]) {
            continue;
        }
        dbus_pending_call_block(pending[i].get());
        BusMessage reply(dbus_pending_call_steal_reply(pending[i].get()));
        pending[i].reset();
        if (reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
            if (gotNoAnswer(dbus_message_get_error_name(reply.get()))) {
                unresponsive_.insert(dbus_message_get_destination(calls[i].get()));
            }
            reply.reset();
        }
        replies[i] = std::move(reply);
    }
    dropQueuedMessages(connection_.get());
    return replies;
}

BusMessage AtspiBus::callOne(BusMessage message) {
    std::vector<BusMessage> calls;
    calls.push_back(std::move(message));
    return std::move(callAll(calls).front());
}

BusMessage AtspiBus::call(const std::string& destination, const std::string& path, const char* interface,
                          const char* method, const std::function<void(DBusMessageIter*)>& append) {
    return send(destination, newCall(destination, path, interface, method, append));
}

BusMessage AtspiBus::getProperty(const std::string& destination, const std::string& path, const char* interface,
                                 const char* property) {
    return send(destination, newPropertyGet(destination.c_str(), path.c_str(), interface, property));
}

BusMessage AtspiBus::send(const std::string& destination, BusMessage message) {
    if (!ensureConnected() || unresponsive_.count(destination) || !message) {
        return nullptr;
    }
    BusMessage reply = callBlocking(connection_.get(), message.get(), timeoutMs_, [&](const BusError& error) {
        if (gotNoAnswer(error.name())) {
            // A slow application is not asked again until the next lookup,
            // so it cannot hold the lookup for one time-out per call.
            unresponsive_.insert(destination);
        }
    });
    // Nothing else is read from this connection: drop what arrived meanwhile.
    dropQueuedMessages(connection_.get());
    return reply;
}

std::optional<pid_t> AtspiBus::pidOf(const std::string& busName) {
    const char* name = busName.c_str();
    auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetConnectionUnixProcessID",
                      [&](DBusMessageIter* args) { dbus_message_iter_append_basic(args, DBUS_TYPE_STRING, &name); });
    if (!reply) {
        return std::nullopt;
    }
    DBusMessageIter iter;
    if (!dbus_message_iter_init(reply.get(), &iter)) {
        return std::nullopt;
    }
    auto pid = readBasic<dbus_uint32_t>(&iter, DBUS_TYPE_UINT32);
    if (!pid) {
        return std::nullopt;
    }
    return static_cast<pid_t>(*pid);
}

X11Connection* AtspiBus::x11() {
    if (windows_ && windows_->hasError()) {
        windows_.reset();
    }
    auto now = std::chrono::steady_clock::now();
    if (!windows_ && now >= x11RetryAfter_) {
        // Reopened after an error (a restarted server, a lost socket), but
        // not tried more than once every few seconds.
        x11RetryAfter_ = now + std::chrono::seconds(5);
        windows_ = X11Connection::open();
    }
    return windows_.get();
}

bool AtspiBus::ensureConnected() {
    if (connection_ && dbus_connection_get_is_connected(connection_.get())) {
        return true;
    }
    disconnect();
    auto now = std::chrono::steady_clock::now();
    if (now < retryAfter_) {
        return false;
    }
    retryAfter_ = now + std::chrono::seconds(5);
    auto address = busAddress();
    if (address.empty()) {
        return false;
    }
    connection_ = openPrivateBus(address, timeoutMs_);
    return connection_ != nullptr;
}

void AtspiBus::disconnect() { connection_.reset(); }

std::string AtspiBus::busAddress() {
    if (const char* fromEnvironment = std::getenv("AT_SPI_BUS_ADDRESS"); fromEnvironment && *fromEnvironment) {
        return fromEnvironment;
    }
    // On X11 the accessibility bus publishes its address on the root window.
    if (auto fromRoot = rootWindowBusAddress(); !fromRoot.empty()) {
        return fromRoot;
    }
    auto session = openSessionBus(timeoutMs_);
    if (!session) {
        return {};
    }
    return accessibilityBusAddress(session.get(), timeoutMs_);
}

std::string AtspiBus::rootWindowBusAddress() {
    auto* display = x11();
    if (!display) {
        return {};
    }
    auto address = display->textProperty(display->root(), display->atom("AT_SPI_BUS"), XCB_ATOM_STRING);
    if (!address) {
        return {};
    }
    address->erase(std::find(address->begin(), address->end(), '\0'), address->end());
    return *address;
}

} // namespace platform
