#pragma once

#include "platform/Permissions/PermissionProbe.h"
#include "platform/Reporter/ErrorObject.h"

#include <atomic>

namespace platform {

// Answers what the test sets and counts the calls. A request for
// Accessibility answers accessibilityAfterRequest (and keeps it as the new
// trust), as a user granting or refusing the prompt would.
class FakePermissionProbe : public PermissionProbe {
public:
    std::atomic<bool> accessibility{false};
    std::atomic<bool> accessibilityAfterRequest{true};
    std::atomic<bool> screenCapture{false};
    std::atomic<bool> screenCaptureProbeSucceeds{true};
    std::atomic<int> accessibilityChecks{0};
    std::atomic<int> accessibilityRequests{0};
    std::atomic<int> screenCaptureProbes{0};

    bool isAccessibilityTrusted() override {
        ++accessibilityChecks;
        return accessibility;
    }
    bool requestAccessibility() override {
        ++accessibilityRequests;
        accessibility = accessibilityAfterRequest.load();
        return accessibility;
    }
    bool preflightScreenCapture() override { return screenCapture; }
    void probeScreenCapture() override;
};

} // namespace platform
