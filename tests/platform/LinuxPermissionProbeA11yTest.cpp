#include "platform/Permissions/LinuxPermissionProbe.h"

#include <gtest/gtest.h>

// Runs inside the test session: an X server, a session bus and the
// accessibility bus launcher.
TEST(LinuxPermissionProbeA11yTest, RequestingAccessibilityEnablesTheBusFlag) {
    platform::LinuxPermissionProbe probe(std::chrono::milliseconds(2000));
    EXPECT_TRUE(probe.requestAccessibility());
    EXPECT_TRUE(probe.isAccessibilityTrusted());
}

TEST(LinuxPermissionProbeA11yTest, TheRootWindowCanBeGrabbed) {
    platform::LinuxPermissionProbe probe;
    EXPECT_TRUE(probe.preflightScreenCapture());
    EXPECT_NO_THROW(probe.probeScreenCapture());
}
