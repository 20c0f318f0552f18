#include "Services/Permission/PermissionManager.h"

#include "Logging/Logger.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Permissions/PermissionProbe.h"

std::shared_ptr<PermissionManager> PermissionManager::make() {
    platform::assertMain();
    auto& probe = platform::PermissionProbe::shared();
    bool accessibility = probe.isAccessibilityTrusted();
    bool screenCapture = probe.preflightScreenCapture();
    return std::shared_ptr<PermissionManager>(new PermissionManager(accessibility, screenCapture));
}

bool PermissionManager::flag(Permission permission) {
    return permission == Permission::accessibility ? isAccessibilityTrusted_.get() : isCaptureScreenTrusted_.get();
}

void PermissionManager::refreshAccessibility() {
    if (refreshing_->exchange(true)) {
        return;
    }
    // The check talks to the accessibility bus; it runs off the main thread
    // so a slow bus never stalls the window's timer.
    platform::Dispatch::pool().async([weak = weak_from_this(), refreshing = refreshing_] {
        bool trusted = platform::PermissionProbe::shared().isAccessibilityTrusted();
        platform::Dispatch::main().async([weak, refreshing, trusted] {
            refreshing->store(false);
            if (auto manager = weak.lock()) {
                manager->isAccessibilityTrusted_.set(trusted);
            }
        });
    });
}

void PermissionManager::requestAccessibility() {
    // The request is several round trips on the session and accessibility
    // buses; it runs off the main thread and the answer is stored there.
    platform::Dispatch::pool().async([weak = weak_from_this()] {
        bool trusted = platform::PermissionProbe::shared().requestAccessibility();
        platform::Dispatch::main().async([weak, trusted] {
            if (auto manager = weak.lock()) {
                manager->isAccessibilityTrusted_.set(trusted);
            }
        });
    });
}

void PermissionManager::requestScreenCapture() {
    bool granted = true;
    try {
        platform::PermissionProbe::shared().probeScreenCapture();
    } catch (const std::exception& error) {
        reportError(error);
        granted = false;
    }
    platform::Dispatch::main().async(platform::weakly(shared_from_this(), [granted](PermissionManager& manager) {
        manager.isCaptureScreenTrusted_.set(granted);
    }));
}
