#pragma once

#include <dbus/dbus.h>

#include <memory>
#include <string>

namespace platform {

// A private bus connection, closed and released when it goes; never the
// shared connection, so a broken bus cannot end the process.
struct PrivateBusCloser {
    void operator()(DBusConnection* connection) const;
};
using PrivateBus = std::unique_ptr<DBusConnection, PrivateBusCloser>;

// The address of a session bus that is already running: the environment's,
// else the user's $XDG_RUNTIME_DIR/bus socket. Never an autolaunch, which
// could start a bus daemon through X11 and leave it behind. Empty when there
// is none.
std::string sessionBusAddress();

// Opens the bus at an address and says hello within the time-out, as
// dbus_bus_register would, but without its long default time-out.
PrivateBus openPrivateBus(const std::string& address, int timeoutMs);

// The running session bus (see sessionBusAddress), or nothing.
PrivateBus openSessionBus(int timeoutMs);

} // namespace platform
