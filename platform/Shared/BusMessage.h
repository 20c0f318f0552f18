#pragma once

#include <dbus/dbus.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// A D-Bus message, released when it goes.
struct BusMessageRelease {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using BusMessage = std::unique_ptr<DBusMessage, BusMessageRelease>;

// A D-Bus error slot, freed when it goes.
class BusError {
public:
    BusError() { dbus_error_init(&error_); }
    ~BusError() { dbus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;

    DBusError* get() { return &error_; }
    bool isSet() const { return dbus_error_is_set(&error_); }
    // The error's name, or nothing when none is set.
    const char* name() const { return error_.name; }

private:
    DBusError error_;
};

// A method call with no arguments yet; nothing when libdbus could not make it.
BusMessage newMethodCall(const char* destination, const char* path, const char* interface, const char* method);

// An org.freedesktop.DBus.Properties Get call for one property; nothing when
// libdbus could not make it. The reply holds the value in a variant.
BusMessage newPropertyGet(const char* destination, const char* path, const char* interface, const char* property);

// Sends the call and waits at most timeoutMs for its answer. The reply, or
// nothing when the call failed, timed out or was answered with an error;
// the failure, when libdbus names one, is handed to failed first (its name
// tells a time-out from a refusal). The caller reads the reply its own way.
BusMessage callBlocking(DBusConnection* connection, DBusMessage* call, int timeoutMs,
                        const std::function<void(const BusError&)>& failed = {});

// A basic value of the given D-Bus type at the iterator, looked for inside a
// variant too; nothing when another type is there.
template <typename T>
std::optional<T> readBasic(DBusMessageIter* iter, int type) {
    if (dbus_message_iter_get_arg_type(iter) == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(iter, &inner);
        return readBasic<T>(&inner, type);
    }
    if (dbus_message_iter_get_arg_type(iter) != type) {
        return std::nullopt;
    }
    T value{};
    dbus_message_iter_get_basic(iter, &value);
    return value;
}

// A string at the iterator (inside a variant too), the empty string included.
std::optional<std::string> readString(DBusMessageIter* iter);

// Drops the messages that arrived on a connection nobody reads from.
void dropQueuedMessages(DBusConnection* connection);

} // namespace platform
