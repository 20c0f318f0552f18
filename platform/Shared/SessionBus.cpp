/*
 * Finds the address of a session bus that is already running and opens a private connection to it,
 * registering with a Hello call bounded by the caller's time-out. openSessionBus feeds
 * sessionBusAddress into openPrivateBus; an empty address from the first makes the second return
 * nothing without touching libdbus.
 */
#include "platform/Shared/SessionBus.h"

#include "platform/Shared/BusMessage.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

namespace platform {

// A private connection has to be closed before its last reference is dropped, so close comes
// first.
void PrivateBusCloser::operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

std::string sessionBusAddress() {
    // A non-empty environment address wins; one that mentions autolaunch anywhere is refused
    // outright, with no fall-back to the runtime socket.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        if (std::string_view(address).find("autolaunch:") != std::string_view::npos) {
            return {};
        }
        return address;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') {
        return {};
    }
    std::string path = std::string(runtime) + "/bus";
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
        return {};
    }
    // Escaping keeps characters that have meaning in a D-Bus address from splitting the path; the
    // escaped copy is released with dbus_free.
    char* escaped = dbus_address_escape_value(path.c_str());
    if (!escaped) {
        return {};
    }
    std::string address = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    return address;
}

PrivateBus openPrivateBus(const std::string& address, int timeoutMs) {
    if (address.empty()) {
        return nullptr;
    }
    static std::once_flag threads;
    // libdbus thread support is switched on once per process, before the first connection is
    // opened.
    std::call_once(threads, [] { dbus_threads_init_default(); });
    BusError error;
    PrivateBus connection(dbus_connection_open_private(address.c_str(), error.get()));
    if (!connection || error.isSet()) {
        return nullptr;
    }
    // A dropped connection then only makes later calls fail instead of ending the process.
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    auto hello = newMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
    if (!hello) {
        return nullptr;
    }
    // Only the arrival of a reply within timeoutMs counts; its contents are not read.
    const bool greeted = callBlocking(connection.get(), hello.get(), timeoutMs) != nullptr;
    return greeted ? std::move(connection) : nullptr;
}

PrivateBus openSessionBus(int timeoutMs) {
    return openPrivateBus(sessionBusAddress(), timeoutMs);
}

} // namespace platform
