/*
 * Counts every screen-capture probe, failed ones too, and throws code 2 when the test sets
 * failure.
 */
#include "platform/Permissions/FakePermissionProbe.h"

namespace platform {

void FakePermissionProbe::probeScreenCapture() {
    ++screenCaptureProbes;
    if (!screenCaptureProbeSucceeds) {
        throw PlatformError({"PermissionProbe", 2, "screen capture refused", {}});
    }
}

} // namespace platform
