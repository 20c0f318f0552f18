#pragma once

#include "Menu/MenuBarItemNavigation.h"
#include "Services/Storage/UserDefaultsAuthDataProvider.h"
#include "Shared/ScreenEnvironment.h"

#include "platform/Permissions/FakePermissionProbe.h"

#include <QPalette>
#include <QWidget>

// A screen's host for previews: a navigation over the stored profile and a
// permission manager that believes what the preview says.
inline ScreenEnvironment previewEnvironment(bool accessibility = true, bool screenCapture = true) {
    auto probe = std::make_shared<platform::FakePermissionProbe>();
    probe->accessibility = accessibility;
    probe->screenCapture = screenCapture;
    auto previous = platform::PermissionProbe::install(probe);
    ScreenEnvironment environment;
    environment.permissionManager = PermissionManager::make();
    platform::PermissionProbe::install(previous);
    environment.navigation = MenuBarItemNavigation::make(UserDefaultsAuthDataProvider());
    return environment;
}

// The popover lays its screens on white.
inline void onWhite(QWidget& widget) {
    widget.setAutoFillBackground(true);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget.setPalette(palette);
}
