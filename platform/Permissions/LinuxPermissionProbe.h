#pragma once

#include "platform/Permissions/PermissionProbe.h"

#include <chrono>
#include <optional>
#include <string>

struct DBusConnection;

namespace platform {

// The X11 desktop's answers: the AT-SPI bus over D-Bus (libdbus, private
// connections with short time-outs, never autolaunching a bus) and an xcb
// connection to $DISPLAY.
class LinuxPermissionProbe : public PermissionProbe {
public:
    // Each D-Bus call, connection set-up included, gives up after this long.
    explicit LinuxPermissionProbe(std::chrono::milliseconds callTimeout = std::chrono::milliseconds(250));

    bool isAccessibilityTrusted() override;
    bool requestAccessibility() override;
    bool preflightScreenCapture() override;
    void probeScreenCapture() override;

private:
    std::optional<bool> readIsEnabled(DBusConnection* bus);
    bool accessibilityBusReachable(DBusConnection* bus);

    int timeoutMs_;
};

} // namespace platform
