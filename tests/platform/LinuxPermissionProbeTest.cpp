#include "platform/Permissions/LinuxPermissionProbe.h"
#include "platform/Reporter/ErrorObject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or clears an environment variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(LinuxPermissionProbeTest, WithoutADisplayScreenCaptureIsMissingAndSaysWhy) {
    ScopedEnv display("DISPLAY", nullptr);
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
    for (const char* address : {static_cast<const char*>(nullptr), "unix:path=/nonexistent/quorvane-bus"}) {
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
        platform::LinuxPermissionProbe probe;
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(probe.isAccessibilityTrusted());
        EXPECT_FALSE(probe.requestAccessibility());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}
