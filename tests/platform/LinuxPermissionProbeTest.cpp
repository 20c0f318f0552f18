/*
 * Checks how the Linux permission probe reports missing access. An empty DISPLAY must fail the
 * screen capture preflight, and the probe must throw a PlatformError with a fixed description.
 * Each unusable session bus address must make both accessibility calls answer false well within
 * two seconds.
 */
#include "platform/Permissions/LinuxPermissionProbe.h"
#include "platform/Reporter/ErrorObject.h"
#include "support/TlsEchoServer.h"

#include <gtest/gtest.h>

#include <chrono>

using testing_support::ScopedEnv;

TEST(LinuxPermissionProbeTest, WithoutADisplayScreenCaptureIsMissingAndSaysWhy) {
    ScopedEnv display("DISPLAY", "");
    platform::LinuxPermissionProbe probe;
    EXPECT_FALSE(probe.preflightScreenCapture());
    try {
        probe.probeScreenCapture();
        FAIL() << "expected a failure";
    } catch (const platform::PlatformError& error) {
        EXPECT_EQ(error.object().description, "no X11 display connection");
    }
}

TEST(LinuxPermissionProbeTest, WithoutASessionBusAccessibilityIsMissingQuickly) {
    // Three addresses are tried: empty, a socket path that does not exist, and an autolaunch
    // address. The timing check covers both calls together, so neither may sit waiting on a
    // connection attempt.
    for (const char* address : {"", "unix:path=/nonexistent/quorvane-bus", "autolaunch:"}) {
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
        platform::LinuxPermissionProbe probe;
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(probe.isAccessibilityTrusted());
        EXPECT_FALSE(probe.requestAccessibility());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}
