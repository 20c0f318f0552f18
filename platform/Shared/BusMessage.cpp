/*
 * Thin helpers over libdbus: building method calls and Properties.Get requests, making a blocking
 * call that turns errors into null, reading a string argument, and emptying a connection's
 * incoming queue.
 */
#include "platform/Shared/BusMessage.h"

namespace platform {

BusMessage newMethodCall(const char* destination, const char* path, const char* interface, const char* method) {
    return BusMessage(dbus_message_new_method_call(destination, path, interface, method));
}

BusMessage newPropertyGet(const char* destination, const char* path, const char* interface, const char* property) {
    BusMessage message = newMethodCall(destination, path, "org.freedesktop.DBus.Properties", "Get");
    if (message && !dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                             DBUS_TYPE_INVALID)) {
        // Null when the two string arguments could not be appended; a message that was never
        // created passes through as it is.
        return nullptr;
    }
    return message;
}

BusMessage callBlocking(DBusConnection* connection, DBusMessage* call, int timeoutMs,
                        const std::function<void(const BusError&)>& failed) {
    BusError error;
    BusMessage reply(dbus_connection_send_with_reply_and_block(connection, call, timeoutMs, error.get()));
    // Only errors set by the call reach `failed`; an error reply, handled below, returns null
    // without calling it.
    if (error.isSet()) {
        if (failed) {
            failed(error);
        }
        return nullptr;
    }
    if (reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
        return nullptr;
    }
    return reply;
}

std::optional<std::string> readString(DBusMessageIter* iter) {
    auto text = readBasic<const char*>(iter, DBUS_TYPE_STRING);
    // No string at all gives none; an empty string gives an empty string.
    if (!text || !*text) {
        return text ? std::optional<std::string>(std::string()) : std::nullopt;
    }
    return std::string(*text);
}

void dropQueuedMessages(DBusConnection* connection) {
    // Each popped message is released as `stray` goes out of scope, and the loop ends when the
    // queue is empty.
    while (BusMessage stray{dbus_connection_pop_message(connection)}) {
    }
}

} // namespace platform
