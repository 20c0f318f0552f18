#pragma once

#include "Menu/MenuRoutes.h"
#include "Shared/ScreenEnvironment.h"

#include "platform/Notifications/NotificationCenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;
class RecordingViewModel;

// The popover's root: shows the one screen of the navigation's current route,
// 400 wide (430 for the settings screen), as tall as the screen's content.
// A change to another route replaces the screen whole; a write of the same
// route with the same payload keeps it.
//
// One RecordingViewModel per recording: made and started when the route
// becomes a recording route (shown or not), kept while that route lasts
// (also across closing and reopening the popover), released when the route
// leaves it.
class MenuBarItem : public QWidget {
    Q_OBJECT
public:
    // How each route's screen is made: one factory per route.
    struct Screens {
        std::function<QWidget*(const ScreenEnvironment&, const std::string& name)> home;
        std::function<QWidget*(const ScreenEnvironment&, std::shared_ptr<RecordingViewModel>)> recording;
        std::function<QWidget*(const ScreenEnvironment&, double delay, const std::string& userName)> screenshot;
        std::function<QWidget*(const ScreenEnvironment&)> auth;
        std::function<QWidget*(const ScreenEnvironment&)> settings;
        std::function<QWidget*(const ScreenEnvironment&)> uploadingScreenshot;
        // The recording's model for a recording route.
        std::function<std::shared_ptr<RecordingViewModel>(const CaptureType&)> recordingViewModel;

        // The application's own screens.
        static Screens standard();
    };

    MenuBarItem(ScreenEnvironment environment, double appFrameWidth = 400, double settingsFrameWidth = 430,
                Screens screens = Screens::standard(), QWidget* parent = nullptr);

    const ScreenEnvironment& environment() const { return environment_; }
    double appFrameWidth() const { return appFrameWidth_; }
    double settingsFrameWidth() const { return settingsFrameWidth_; }
    QWidget* currentScreen() const { return screen_; }
    const std::optional<MenuRoutes>& shownRoute() const { return shownRoute_; }
    // The model of the current recording route; nothing on other routes.
    std::shared_ptr<RecordingViewModel> recordingViewModel() const { return recordingViewModel_; }

signals:
    // A new screen is in place (the popover fits itself to it).
    void screenChanged();

private:
    void showRoute(const MenuRoutes& route);
    QWidget* makeScreen(const MenuRoutes& route);

    ScreenEnvironment environment_;
    double appFrameWidth_;
    double settingsFrameWidth_;
    Screens screens_;
    QVBoxLayout* layout_;
    QPointer<QWidget> screen_;
    std::optional<MenuRoutes> shownRoute_;
    std::shared_ptr<RecordingViewModel> recordingViewModel_;
    platform::ObserverToken routeToken_;
};
