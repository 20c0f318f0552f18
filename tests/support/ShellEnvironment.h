#pragma once

#include "Menu/MenuBarItemNavigation.h"
#include "Services/Permission/PermissionManager.h"
#include "Services/Storage/ProfileResponse.h"
#include "Shared/ScreenEnvironment.h"
#include "Shared/Settings.h"
#include "support/ScopedFakeScreenCapture.h"
#include "support/ScopedHttpTransport.h"
#include "support/TestEnvironment.h"

#include "platform/Events/FakeEventMonitor.h"
#include "platform/Permissions/FakePermissionProbe.h"
#include "platform/Workspace/FakeWorkspace.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// What the tray shell's screens run on in a test: fake queues, store,
// bundle, reporter, input monitors, workspace, permissions, screens and
// transport, plus the one navigation and a screen environment that records
// the windows it is asked to open.
class ShellEnvironment {
public:
    // Previews keep the application's own bundle (colours, images, texts).
    explicit ShellEnvironment(bool testBundle = true)
        : monitor_(std::make_shared<platform::FakeEventMonitor>()),
          workspace_(std::make_shared<platform::FakeWorkspace>()),
          probe_(std::make_shared<platform::FakePermissionProbe>()) {
        if (testBundle) {
            installedBundle_ = true;
            // The test's own info and no string table (texts read as their
            // keys), over the application's resource folder: the colour and
            // image catalogue, read once per process, must find the real one.
            previousBundle_ = platform::Bundle::install(std::make_shared<platform::Bundle>(
                nlohmann::json{{"API_URL", "api.example"},
                               {"AUTH_URL", "auth.example"},
                               {"BASE_URL", "app.example"},
                               {"CFBundleShortVersionString", "1.2.3"},
                               {"DOCUMENTATION_URL", "https://docs.example/"}},
                std::map<std::string, std::string>{}, platform::Bundle::defaultResourcePath()));
        }
        previousMonitor_ = platform::EventMonitor::install(monitor_);
        previousWorkspace_ = platform::Workspace::install(workspace_);
        previousProbe_ = platform::PermissionProbe::install(probe_);
        environment.permissionManager = PermissionManager::make();
        environment.openWindow = [this](const std::string& identifier) { openedWindows.push_back(identifier); };
    }
    ~ShellEnvironment() {
        environment = {};
        platform::EventMonitor::install(previousMonitor_);
        platform::Workspace::install(previousWorkspace_);
        platform::PermissionProbe::install(previousProbe_);
        // Also when there was none before: the next reader then loads the
        // application's own again, string table and all.
        if (installedBundle_) {
            platform::Bundle::install(previousBundle_);
        }
    }

    void storeProfile(const std::string& name, const std::string& userId = "u-1") {
        defaults.defaults().set("user.Profile", ProfileResponse{userId, name, "w-1", "ada@example.org"}.encoded());
    }
    // Makes the navigation from the store as it is now.
    std::shared_ptr<MenuBarItemNavigation> makeNavigation() {
        environment.navigation = MenuBarItemNavigation::make(Settings::shared().authDataProvider());
        return environment.navigation;
    }
    void grantPermissions(bool granted = true) {
        environment.permissionManager->isAccessibilityTrusted().set(granted);
        environment.permissionManager->isCaptureScreenTrusted().set(granted);
    }

    ScopedFakeDispatch dispatch;
    ScopedDefaults defaults;
    ScopedRecordingReporter reporter;
    ScopedFakeScreenCapture screens;
    ScopedHttpTransport http;
    ScreenEnvironment environment;
    std::vector<std::string> openedWindows;

    platform::FakeEventMonitor& monitor() { return *monitor_; }
    platform::FakeWorkspace& workspace() { return *workspace_; }

private:
    std::shared_ptr<platform::FakeEventMonitor> monitor_;
    std::shared_ptr<platform::FakeWorkspace> workspace_;
    std::shared_ptr<platform::FakePermissionProbe> probe_;
    std::shared_ptr<platform::EventMonitor> previousMonitor_;
    std::shared_ptr<platform::Workspace> previousWorkspace_;
    std::shared_ptr<platform::PermissionProbe> previousProbe_;
    std::shared_ptr<platform::Bundle> previousBundle_;
    bool installedBundle_ = false;
};

} // namespace testing_support
