/*
 * Holds the process-wide probe in an installable slot. Until install() replaces it, the slot holds
 * a probe that denies every permission.
 */
#include "platform/Permissions/PermissionProbe.h"

#include "platform/Shared/InstalledInstance.h"

#include "platform/Reporter/ErrorObject.h"

#include <mutex>

namespace platform {
namespace {

class NoPermissions : public PermissionProbe {
public:
    bool isAccessibilityTrusted() override { return false; }
    bool requestAccessibility() override { return false; }
    bool preflightScreenCapture() override { return false; }
    void probeScreenCapture() override {
        // Code 1 marks that no probe is installed; the shown probes use code 2 when capture fails.
        throw PlatformError({"PermissionProbe", 1, "no permission probe installed", {}});
    }
};

InstalledInstance<PermissionProbe>& sharedProbe() {
    // The slot is never destroyed, so calls made during static destruction still reach it.
    static auto* instance = new InstalledInstance<PermissionProbe>(std::make_shared<NoPermissions>());
    return *instance;
}

} // namespace

PermissionProbe& PermissionProbe::shared() {
    return sharedProbe().get();
}

std::shared_ptr<PermissionProbe> PermissionProbe::install(std::shared_ptr<PermissionProbe> probe) {
    return sharedProbe().install(std::move(probe));
}

} // namespace platform
