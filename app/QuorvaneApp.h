#pragma once

#include "CaptureTypeSelection/KeyWindow.h"
#include "UpdaterController.h"

#include "platform/Updater/Updater.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AppDelegate;
struct AppDelegateParts;
struct ScreenEnvironment;
class QAction;
class QObject;

// The application: its delegate, its updater controller and its three
// windows, each addressed by its identifier (held in the window's
// objectName): the empty update-check window, the capture-source picker
// (700 x 500) and the permissions window (414 x 438). The windows have a
// fixed size and stay hidden until opened by identifier.
//
// This header stays free of the app's model types so the entry point can
// include it beside <QApplication> (whose X11 header declares a global
// "Display").
class QuorvaneApp {
public:
    // What the two content windows host; made once, with the delegate's
    // environment. Empty: the window stays empty.
    struct Scenes {
        std::function<QWidget*(const ScreenEnvironment&, QWidget* keyWindow)> captureTypeSelection;
        std::function<QWidget*(const ScreenEnvironment&)> permission;
    };
    static Scenes liveScenes();

    // The live application.
    QuorvaneApp();
    QuorvaneApp(Scenes scenes, const AppDelegateParts& parts, std::shared_ptr<platform::Updater> updater,
                std::shared_ptr<UpdatePresenter> updatePresenter);
    ~QuorvaneApp();
    QuorvaneApp(const QuorvaneApp&) = delete;
    QuorvaneApp& operator=(const QuorvaneApp&) = delete;

    AppDelegate& appDelegate() { return *appDelegate_; }
    UpdaterController& updaterController() { return *updaterController_; }
    QWidget* keyWindow() const { return keyWindow_; }

    // Launching has finished: the delegate's start-up, then what the first
    // start's own arguments ask for (a bare start shows nothing).
    void launch(const std::vector<std::string>& arguments);
    // What a later start handed over: addresses are printed, a desktop action
    // runs its tray-menu row, a bare start reopens the app.
    void handle(const std::vector<std::string>& arguments);

    // Shows the window with this identifier, raising it when it already shows.
    void openWindow(const std::string& identifier);
    // The "Check for Updates…" entry for a menu; its parent owns it.
    QAction* makeCheckForUpdatesAction(QObject* parent);

    static constexpr int pickerWidth = 700;
    static constexpr int pickerHeight = 500;
    static constexpr int permissionWidth = 414;
    static constexpr int permissionHeight = 438;

private:
    void buildWindows(const Scenes& scenes);

    QPointer<QWidget> keyWindow_;
    std::shared_ptr<AppDelegate> appDelegate_;
    std::shared_ptr<UpdaterController> updaterController_;
    std::vector<QPointer<QWidget>> windows_;
};
