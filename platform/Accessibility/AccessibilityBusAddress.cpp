#include "platform/Accessibility/AccessibilityBusAddress.h"

#include "platform/Shared/BusMessage.h"

namespace platform {

std::string accessibilityBusAddress(DBusConnection* session, int timeoutMs) {
    auto message = newMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    if (!message) {
        return {};
    }
    auto reply = callBlocking(session, message.get(), timeoutMs);
    DBusMessageIter iter;
    if (reply && dbus_message_iter_init(reply.get(), &iter)) {
        return readString(&iter).value_or("");
    }
    return {};
}

} // namespace platform
