#pragma once

#include "Shared/ScreenEnvironment.h"
#include "Menu/MenuBarItemNavigation.h"
#include "Menu/MenuRoutes.h"
#include "Services/Storage/ProfileResponse.h"
#include "Services/Storage/UserDefaultsAuthDataProvider.h"

#include "platform/Permissions/FakePermissionProbe.h"

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// A screen's host for widget tests: a navigation over the stored profile, a
// permission manager over a fake probe with the given answers, and a record
// of the windows the screen asked to open. Install the fake dispatch first.
class ScreenTestEnvironment {
public:
    explicit ScreenTestEnvironment(bool accessibility = true, bool screenCapture = true)
        : probe(std::make_shared<platform::FakePermissionProbe>()) {
        probe->accessibility = accessibility;
        probe->screenCapture = screenCapture;
        previous_ = platform::PermissionProbe::install(probe);
        environment.permissionManager = PermissionManager::make();
        environment.navigation = MenuBarItemNavigation::make(UserDefaultsAuthDataProvider());
        environment.openWindow = [this](const std::string& identifier) { opened->push_back(identifier); };
    }
    ~ScreenTestEnvironment() { platform::PermissionProbe::install(previous_); }

    MenuRoutes route() const { return environment.navigation->route().get(); }
    std::string homeName() const {
        MenuRoutes current = route();
        auto* home = current.as<MenuRoutes::Home>();
        return home ? home->name : std::string();
    }

    std::shared_ptr<platform::FakePermissionProbe> probe;
    ScreenEnvironment environment;
    std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();

private:
    std::shared_ptr<platform::PermissionProbe> previous_;
};

inline platform::Data profileBytes(const std::string& name = "Ada") {
    return ProfileResponse{"u-1", name, "w-1", "ada@example.org"}.encoded();
}

} // namespace testing_support
