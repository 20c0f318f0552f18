#pragma once

#include "Services/Permission/PermissionManager.h"

#include <functional>
#include <memory>
#include <string>

class MenuBarItemNavigation;

// What the popover's screens and the app's windows are handed by their host:
// the one navigation state, the one permission manager, and two actions of
// the application (opening one of its windows by identifier, and laying the
// screenshot overlays over every screen). Settings::shared() and the
// platform's shared instances are reached directly. An action left empty does
// nothing (tests and previews leave out what they do not check).
struct ScreenEnvironment {
    std::shared_ptr<MenuBarItemNavigation> navigation;
    std::shared_ptr<PermissionManager> permissionManager;
    // Shows the window with this identifier ("permission.window.id", ...),
    // raising it when it already shows.
    std::function<void(const std::string& identifier)> openWindow;
    // Lays the selection overlays over every screen; the delay is in seconds.
    std::function<void(double delay)> showScreenshotOverlays;

    void open(const std::string& identifier) const {
        if (openWindow) {
            openWindow(identifier);
        }
    }
};
