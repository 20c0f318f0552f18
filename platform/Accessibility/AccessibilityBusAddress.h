#pragma once

#include <dbus/dbus.h>

#include <string>

namespace platform {

// The accessibility bus's address as the session bus's org.a11y.Bus service
// gives it, asked within the time-out; empty when it gives none.
std::string accessibilityBusAddress(DBusConnection* session, int timeoutMs);

} // namespace platform
