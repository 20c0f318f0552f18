#pragma once

#include "CaptureTypeSelection/CaptureType.h"
#include "CountdownController.h"
#include "Menu/MenuBarItem.h"
#include "Menu/MenuBarItemNavigation.h"
#include "ScreenshotOverlayController.h"
#include "Services/Permission/PermissionManager.h"
#include "Shared/ScreenEnvironment.h"

#include "platform/Notifications/NotificationCenter.h"
#include "platform/Reporter/ErrorObject.h"
#include "platform/ScreenCapture/Screen.h"
#include "platform/ScreenCapture/ScreenCapture.h"
#include "platform/Tray/StatusItem.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class QAction;
class QMenu;
class QWidget;

// The tray item as the delegate uses it; made by makeStatusBar.
struct AppStatusBar {
    std::shared_ptr<void> controller;              // kept for the life of the app
    std::function<void()> showPopover;             // under the tray icon
    std::function<QMenu*(bool includeQuit)> contextMenu;  // a new menu; the caller owns it
};

// What this class hosts in the windows it opens and the parts of start-up
// that touch the desktop. Tests and previews replace them.
struct AppDelegateParts {
    // Starts the crash and error reporter.
    std::function<void()> startReporter;
    // Builds the tray item, its popover and its menu; the tray's menu holds
    // the given entry right before quit.
    using MakeStatusBar = std::function<std::optional<AppStatusBar>(
        const ScreenEnvironment&, std::function<QAction*(QObject* parent)> entryBeforeQuit)>;
    MakeStatusBar makeStatusBar;
    // The entry for the tray's menu ("Check for Updates…"), made by the app.
    std::function<QAction*(QObject* parent)> entryBeforeQuit;
    // The countdown view counting down from `number`; `close` ends it.
    CountdownController::CounterView counterView;
    // The screenshot overlay of one screen: a window covering it, hosting the
    // selection view with its own model and capture service, shown by the
    // factory. The completion may be called on any thread.
    using OverlayCompletion = ScreenshotOverlayController::OverlayCompletion;
    ScreenshotOverlayController::OverlayWindow overlayWindow;
};

// The application's delegate: owns what the tray shell keeps for the life of
// the process (navigation state, permission manager, the tray item) and the
// two controllers of the windows it opens itself: countdown windows
// (CountdownController) and screenshot overlays with the screenshot's upload
// (ScreenshotOverlayController), each kind closed only by its own flow. Main
// thread, except where a method says otherwise.
class AppDelegate : public QObject, public std::enable_shared_from_this<AppDelegate> {
    Q_OBJECT
public:
    class AppError : public platform::CaseError {
    public:
        enum class Case {
            // The recorded display's front application could not be brought forward.
            failedToActivateDisplay,
            // The service answered an upload with an empty screenshot identifier.
            emptyScreenshotIdentifier,
        };
        AppError(Case value, std::map<std::string, std::string> details = {})
            : case_(value), details_(std::move(details)) {}
        Case value() const { return case_; }
        const std::map<std::string, std::string>& details() const { return details_; }
        std::string domain() const override { return "AppDelegate.AppError"; }
        long code() const override { return static_cast<long>(case_); }
        const char* what() const noexcept override;

    private:
        Case case_;
        std::map<std::string, std::string> details_;
    };

    using StatusBar = AppStatusBar;
    using Parts = AppDelegateParts;
    static Parts liveParts();
    // The application's tray: a popover hosting the root of the screens and
    // a StatusBarController over the item `makeItem` gives. Its quit row ends
    // the application through `quit` (none: the event loop's quit) once
    // QuitConfirmation lets it.
    static Parts::MakeStatusBar trayStatusBar(std::function<std::unique_ptr<platform::StatusItem>()> makeItem,
                                             MenuBarItem::Screens screens, std::function<void()> quit = {});

    // Builds the navigation over the stored profile and the permission
    // manager. `openWindow` is the application's open-by-identifier.
    static std::shared_ptr<AppDelegate> make(Parts parts, std::function<void(const std::string&)> openWindow);
    ~AppDelegate() override;

    const std::shared_ptr<MenuBarItemNavigation>& menuCoordinator() const { return environment_.navigation; }
    const std::shared_ptr<PermissionManager>& permissionManager() const { return environment_.permissionManager; }
    const ScreenEnvironment& environment() const { return environment_; }
    bool hasStatusBar() const { return statusBar_.has_value(); }

    // Launch: reporter, tray item, the scene windows taken over and hidden,
    // the "capture.type.selection" subscription. No timer, no network.
    void applicationDidFinishLaunching();
    // Another start of the app with no arguments: hides the scene windows and
    // shows the popover (while a screenshot's overlays are up it raises them
    // instead).
    void applicationShouldHandleReopen();
    // Prints "Received URL: <url>" for each, in order.
    void openURLs(const std::vector<std::string>& urls);
    // The tray menu without quit (the desktop entry's actions); none before launch.
    QMenu* applicationDockMenu();
    // Runs the row of that menu whose key is given; a row the menu does not
    // hold now, or holds greyed, does nothing, and so does any row while a
    // screenshot's overlays are up (it raises them and prints one line). While a recording runs such a
    // request shows the popover (the recording's panel) and prints one line
    // saying the recording must be stopped first.
    void runDockMenuRow(const std::string& key);
    // A scene window's close button: every window of ours hides (the tray
    // stays), none closes.
    bool windowShouldClose(QWidget* window);

    // Countdown and activation after a capture-source choice.
    void handleCaptureTypeSelection(const platform::Notification& notification);
    struct TopmostWindow {
        std::string ownerName;
        pid_t pid = 0;
    };
    // The front-most normal window of another running process whose centre
    // lies on the display.
    static std::optional<TopmostWindow> topmostWindowOwner(const Display& display);
    // Brings the process's windows to the front; a failure is reported.
    static void activateApplication(const TopmostWindow& owner);
    // The window's rectangle in bottom-left screen points; empty when it is
    // not on screen or there is no primary screen.
    static platform::Rect appKitFrame(const platform::ShareableWindow& window);
    // Opens the countdown over the rectangle. Without a compositor it shows
    // a picture of what it covers, `covered` (none: the countdown stays
    // translucent), and appears once that picture is taken.
    void showCountDownWindow(const platform::Rect& appKitFrame,
                             std::optional<platform::CaptureSource> covered = std::nullopt);
    void closeWindows();

    // Screenshot overlays, one per screen.
    void showScreenshotOverlays(double delay);
    // Any thread: the result of the navigation's current screenshot.
    void handleScreenshotResult(std::optional<platform::Data> data);
    void closeScreenshotOverlays();
    // The uploader's completion, on its thread: opens the screenshot's page
    // and posts "screenshot.done", with the screenshot's number when given
    // (also when the configured host makes no page address: the screenshot
    // is uploaded all the same). False, after a report, when the identifier
    // is empty and names no screenshot.
    static bool openScreenshotPage(const std::string& identifier,
                                   std::optional<std::uint64_t> screenshot = std::nullopt);
    // "https://" + host + "/image/" + the identifier as one encoded segment;
    // nothing when the host does not make a valid address.
    static std::optional<std::string> screenshotPageAddress(const std::string& host, const std::string& identifier);

    const std::vector<QPointer<QWidget>>& countdownWindows() const { return countdown_->windows().list(); }
    const std::vector<QPointer<QWidget>>& overlayWindows() const { return screenshotOverlays_->windows().list(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppDelegate(Parts parts, std::function<void(const std::string&)> openWindow);
    void hideSceneWindows();
    // Raises a screenshot's overlays while they are up (or on their way);
    // true when there are any: they hold the screen and the keyboard until
    // the screenshot ends.
    bool raiseScreenshotOverlays();

    Parts parts_;
    ScreenEnvironment environment_;
    std::vector<platform::ObserverToken> disposeBag_;
    std::optional<StatusBar> statusBar_;
    std::shared_ptr<CountdownController> countdown_;
    std::shared_ptr<ScreenshotOverlayController> screenshotOverlays_;
};
