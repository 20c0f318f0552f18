#include "platform/Permissions/PermissionProbe.h"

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
        throw PlatformError({"PermissionProbe", 1, "no permission probe installed", {}});
    }
};

std::mutex& probeMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<PermissionProbe>& sharedProbe() {
    static std::shared_ptr<PermissionProbe> probe = std::make_shared<NoPermissions>();
    return probe;
}

} // namespace

PermissionProbe& PermissionProbe::shared() {
    std::lock_guard lock(probeMutex());
    return *sharedProbe();
}

std::shared_ptr<PermissionProbe> PermissionProbe::install(std::shared_ptr<PermissionProbe> probe) {
    std::lock_guard lock(probeMutex());
    std::swap(sharedProbe(), probe);
    return probe;
}

} // namespace platform
