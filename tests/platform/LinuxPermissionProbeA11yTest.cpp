#include "platform/Permissions/LinuxPermissionProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets the accessibility bus's IsEnabled flag the way a desktop's settings do.
int setEnabledFlag(bool enabled) {
    std::string command =
        "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
        "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:" +
        std::string(enabled ? "true" : "false") + " >/dev/null";
    return std::system(command.c_str());
}

} // namespace

// Runs inside the test session: an X server, a session bus and the
// accessibility bus launcher.
TEST(LinuxPermissionProbeA11yTest, TrustFollowsTheBusFlagAndRequestingSetsIt) {
    platform::LinuxPermissionProbe probe(std::chrono::milliseconds(2000));
    ASSERT_EQ(setEnabledFlag(false), 0);
    EXPECT_FALSE(probe.isAccessibilityTrusted());
    EXPECT_TRUE(probe.requestAccessibility());
    EXPECT_TRUE(probe.isAccessibilityTrusted());
    ASSERT_EQ(setEnabledFlag(false), 0);  // turned off again in the desktop's settings
    EXPECT_FALSE(probe.isAccessibilityTrusted());
    ASSERT_EQ(setEnabledFlag(true), 0);
    EXPECT_TRUE(probe.isAccessibilityTrusted());
}

TEST(LinuxPermissionProbeA11yTest, TheRootWindowCanBeGrabbed) {
    platform::LinuxPermissionProbe probe;
    EXPECT_TRUE(probe.preflightScreenCapture());
    EXPECT_NO_THROW(probe.probeScreenCapture());
}
