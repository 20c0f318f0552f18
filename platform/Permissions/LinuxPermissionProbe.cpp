/*
 * Answers the permission questions on an X11 desktop. Accessibility needs two things from a
 * session bus opened for each call: the AT-SPI status flag must be true, and the accessibility bus
 * at the address that bus reports must accept a connection. Screen capture is judged by grabbing
 * one pixel of the root window over a new X11 connection.
 */
#include "platform/Permissions/LinuxPermissionProbe.h"

#include "platform/Accessibility/AccessibilityBusAddress.h"
#include "platform/Reporter/ErrorObject.h"
#include "platform/Shared/BusMessage.h"
#include "platform/Shared/SessionBus.h"
#include "platform/X11/X11Connection.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <memory>

namespace platform {
namespace {

constexpr const char* a11yService = "org.a11y.Bus";
constexpr const char* a11yPath = "/org/a11y/bus";
constexpr const char* statusInterface = "org.a11y.Status";
constexpr const char* enabledProperty = "IsEnabled";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

// Empty when the root window could be grabbed, else why not.
std::string screenCaptureFailure() {
    auto connection = X11Connection::open();
    if (!connection) {
        return "no X11 display connection";
    }
    xcb_connection_t* c = connection->get();
    xcb_generic_error_t* error = nullptr;
    // A 1x1 Z-pixmap read at the root's origin with every plane-mask bit set; either an error or a
    // missing reply counts as refusal.
    auto reply = xcbReply(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection->root(), 0, 0, 1, 1, ~0u), &error));
    auto errorHolder = xcbReply(error);
    if (error) {
        return "X11 GetImage of the root window failed with error " + std::to_string(error->error_code);
    }
    if (!reply) {
        return "X11 GetImage of the root window gave no answer";
    }
    return {};
}

} // namespace

LinuxPermissionProbe::LinuxPermissionProbe(std::chrono::milliseconds callTimeout)
    : timeoutMs_(static_cast<int>(callTimeout.count())) {}

std::optional<bool> LinuxPermissionProbe::readIsEnabled(DBusConnection* bus) {
    auto request = newPropertyGet(a11yService, a11yPath, statusInterface, enabledProperty);
    if (!request) {
        return std::nullopt;
    }
    auto reply = callBlocking(bus, request.get(), timeoutMs_);
    DBusMessageIter iter;
    if (!reply || !dbus_message_iter_init(reply.get(), &iter)) {
        return std::nullopt;
    }
    auto value = readBasic<dbus_bool_t>(&iter, DBUS_TYPE_BOOLEAN);
    if (!value) {
        return std::nullopt;
    }
    // Any nonzero D-Bus boolean counts as enabled.
    return *value != FALSE;
}

bool LinuxPermissionProbe::accessibilityBusReachable(DBusConnection* bus) {
    return openPrivateBus(accessibilityBusAddress(bus, timeoutMs_), timeoutMs_) != nullptr;
}

bool LinuxPermissionProbe::isAccessibilityTrusted() {
    auto bus = openSessionBus(timeoutMs_);
    // A missing bus or an unreadable flag reads as untrusted, and the reachability check runs only
    // once the flag is true.
    return bus && readIsEnabled(bus.get()).value_or(false) && accessibilityBusReachable(bus.get());
}

bool LinuxPermissionProbe::requestAccessibility() {
    if (auto bus = openSessionBus(timeoutMs_)) {
        auto request = newMethodCall(a11yService, a11yPath, propertiesInterface, "Set");
        if (request) {
            const char* interface = statusInterface;
            const char* property = enabledProperty;
            dbus_bool_t enabled = TRUE;
            DBusMessageIter iter;
            DBusMessageIter variant;
            dbus_message_iter_init_append(request.get(), &iter);
            // Properties.Set takes the interface name, the property name and a variant holding the
            // boolean, in that order; the chain stops at the first append that fails.
            bool built = dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &interface) &&
                         dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &property) &&
                         dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING,
                                                          &variant);
            if (built) {
                built = dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &enabled);
                // The variant is closed even when the boolean could not be appended, and a failure
                // in either step drops the call.
                built = dbus_message_iter_close_container(&iter, &variant) && built;
            }
            if (built) {
                (void)callBlocking(bus.get(), request.get(), timeoutMs_);
            }
        }
    }
    // The reply to Set is ignored and trust is read again, so a refused or timed-out Set just
    // returns the current state.
    return isAccessibilityTrusted();
}

bool LinuxPermissionProbe::preflightScreenCapture() {
    return screenCaptureFailure().empty();
}

void LinuxPermissionProbe::probeScreenCapture() {
    auto failure = screenCaptureFailure();
    // An empty reason means success; any other reason becomes the description of a code-2 error.
    if (!failure.empty()) {
        throw PlatformError({"PermissionProbe", 2, failure, {}});
    }
}

} // namespace platform
