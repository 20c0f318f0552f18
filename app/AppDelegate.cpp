/*
 * Runs the tray application's lifecycle. At launch it starts the reporter, builds the tray through
 * the replaceable parts, hides the scene windows behind an event filter and subscribes to
 * capture-type choices. A display or window choice leads to the countdown, sometimes after another
 * process is brought forward on a pool thread and the work hops back to the main queue. The
 * countdown and screenshot-overlay controllers own their windows, and reopen and dock-menu
 * requests check the overlays first because the overlays hold the screen. The upload completion
 * builds the page address and posts the done notification.
 */
#include "AppDelegate.h"

#include "Shared/ScreenLookup.h"
#include "Logging/Logger.h"
#include "Menu/MenuBarItem.h"
#include "Shared/NotificationName.h"
#include "Menu/Recording/CounterView.h"
#include "Menu/Screenshot/ScreenshotOverlayWindow.h"
#include "Menu/Screenshot/TrackingViewModel.h"
#include "Services/CaptureScreen/CaptureScreenService.h"
#include "Shared/WindowLookup.h"
#include "Services/Storage/UserDefaultsAuthDataProvider.h"
#include "Shared/Settings.h"
#include "Menu/StatusBarController.h"
#include "QuitConfirmation.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Console/Console.h"
#include "platform/Defaults/UserDefaults.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Events/EventMonitor.h"
#include "platform/Reporter/Reporter.h"
#include "platform/ScreenCapture/ScreenCapture.h"
#include "platform/Tray/Popover.h"
#include "platform/Tray/StatusItem.h"
#include "platform/Workspace/Workspace.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QUrl>
#include <QWidget>

#include <cerrno>
#include <chrono>
#include <csignal>

namespace {

// kill with signal 0 only probes the process. EPERM means the process exists but belongs to
// another user, so it still counts as running. The pid > 0 guard keeps 0 and negative values away
// from kill, which would treat them as process groups.
bool isRunning(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

} // namespace

// Each case maps to its own fixed key. The trailing return covers an enum value outside the listed
// cases.
const char* AppDelegate::AppError::what() const noexcept {
    switch (case_) {
    case Case::failedToActivateDisplay:
        return "AppDelegate.AppError.failedToActivateDisplay";
    case Case::emptyScreenshotIdentifier:
        return "AppDelegate.AppError.emptyScreenshotIdentifier";
    }
    return "AppDelegate.AppError";
}

// Wires the desktop-facing implementations. Each slot is a plain std::function, so a caller can
// replace any single one.
AppDelegate::Parts AppDelegate::liveParts() {
    Parts parts;
    // The crash endpoint comes from the bundle's info string and falls back to an empty string
    // when the key is absent.
    parts.startReporter = [] {
        platform::Reporter::start(
            {.endpoint = platform::Bundle::main().infoString("CRASH_REPORT_URL").value_or(""),
             .captureFailedRequests = true,
             .debug = false});
        // A settings file that cannot be written (a read-only or missing
        // config folder) is reported once; the settings live on in memory.
        platform::UserDefaults::standard().setWriteFailureHandler(
            [](const std::exception& error) { reportError(error); });
    };
    // Uses the default quit, the event loop's quit, because no third argument is passed.
    parts.makeStatusBar = trayStatusBar(&platform::StatusItem::makeLive, MenuBarItem::Screens::standard());
    // Each call builds a new CounterView; close ends that countdown.
    parts.counterView = [](const ScreenEnvironment& environment, std::function<void()> close, int number) {
        return new CounterView(environment, std::move(close), number);
    };
    // Builds one overlay per call, each with its own model and capture service, and presents it
    // before returning it.
    parts.overlayWindow = [](const ScreenEnvironment& environment, const platform::Screen& screen, double delay,
                             AppDelegateParts::OverlayCompletion completion) -> QWidget* {
        // The first argument is passed through to the model as it stands.
        auto model = TrackingViewModel::make(3, std::make_shared<CaptureScreenService>());
        auto* window = new ScreenshotOverlayWindow(environment, screen, std::move(model), delay,
                                                   [completion = std::move(completion)](auto png) {
                                                       completion(std::move(png));
                                                   });
        window->present();
        return window;
    };
    return parts;
}

// Returns a factory rather than a bar, so the tray is built only when launch calls it with the
// environment.
AppDelegateParts::MakeStatusBar AppDelegate::trayStatusBar(std::function<std::unique_ptr<platform::StatusItem>()> makeItem,
                                                           MenuBarItem::Screens screens,
                                                           std::function<void()> quit) {
    // An empty quit function falls back to QCoreApplication::quit.
    if (!quit) {
        quit = [] { QCoreApplication::quit(); };
    }
    // The lambda owns makeItem, screens and quit by move, so it can build a tray each time it is
    // called.
    return [makeItem = std::move(makeItem), screens = std::move(screens), quit = std::move(quit)](
               const ScreenEnvironment& environment,
               std::function<QAction*(QObject*)> entryBeforeQuit) -> std::optional<StatusBar> {
        // The popover hosts the root of the screens, without an arrow; it
        // closes on a click outside it.
        struct Tray {
            std::unique_ptr<platform::Popover> popover = std::make_unique<platform::Popover>();
            // Before the controller, which calls it: it goes after it.
            std::unique_ptr<QuitConfirmation> quit;
            std::unique_ptr<StatusBarController> controller;
        };
        // Members of Tray are destroyed in reverse order: controller first, then quit, then
        // popover. The lambdas below hold raw pointers into this object, so they stay valid only
        // while bar.controller keeps the shared Tray alive.
        auto tray = std::make_shared<Tray>();
        // The root paints its own white background.
        tray->popover->setContentWidget(new MenuBarItem(environment, 400, 430, screens));
        // makeItem is called here, once per tray, and the controller takes the item it returns.
        tray->controller = std::make_unique<StatusBarController>(*tray->popover, environment.navigation, makeItem());
        tray->controller->setEntryBeforeQuit(std::move(entryBeforeQuit));
        // Quitting while a demo is recorded or still being sent asks first;
        // "send, then quit" stops the recording as the menu's own row does.
        tray->quit = std::make_unique<QuitConfirmation>(environment.navigation, quit,
                                                        [controller = tray->controller.get()] {
                                                            controller->stopRecording();
                                                        });
        // The tray's terminate request goes through the confirmation instead of quitting directly.
        tray->controller->setTerminate([quit = tray->quit.get()] { quit->requestQuit(); });
        // Only status items shown as a status-notifier item have the event monitor told that they
        // sit on a panel.
        if (tray->controller->statusItem().isStatusNotifierItem()) {
            platform::EventMonitor::shared().statusItemOnPanel();
        }
        // The returned bar exposes only closures. The shared Tray, stored type-erased as
        // shared_ptr<void>, is what owns everything.
        StatusBar bar;
        StatusBarController* controller = tray->controller.get();
        bar.controller = tray;
        bar.showPopover = [controller] { controller->showPopover(); };
        // release() hands the new menu to the caller, who must delete it.
        bar.contextMenu = [controller](bool includeQuit) { return controller->contextMenu(includeQuit).release(); };
        return bar;
    };
}

// The constructor is private, so make_shared cannot reach it. The object must live in a shared_ptr
// because launch and the capture handler use weak_from_this.
std::shared_ptr<AppDelegate> AppDelegate::make(Parts parts, std::function<void(const std::string&)> openWindow) {
    return std::shared_ptr<AppDelegate>(new AppDelegate(std::move(parts), std::move(openWindow)));
}

// environment_ is filled before the two controllers are made from it, so they see the navigation,
// the permission manager and both callbacks.
AppDelegate::AppDelegate(Parts parts, std::function<void(const std::string&)> openWindow) : parts_(std::move(parts)) {
    environment_.navigation = MenuBarItemNavigation::make(UserDefaultsAuthDataProvider());
    environment_.permissionManager = PermissionManager::make();
    environment_.openWindow = std::move(openWindow);
    environment_.showScreenshotOverlays = [this](double delay) { showScreenshotOverlays(delay); };
    // Built after environment_ and parts_ are set, since it is made from both.
    countdown_ = CountdownController::make(environment_, parts_.counterView);
    screenshotOverlays_ =
        ScreenshotOverlayController::make(environment_, parts_.overlayWindow, &AppDelegate::openScreenshotPage);
}

// Left to default destruction, members die in reverse declaration order, with the overlays before
// the countdown. The explicit resets reverse that order.
AppDelegate::~AppDelegate() {
    // The countdowns go first, then the overlays.
    countdown_.reset();
    screenshotOverlays_.reset();
}

// Must run after make(). weak_from_this is empty until a shared_ptr owns the object.
void AppDelegate::applicationDidFinishLaunching() {
    if (parts_.startReporter) {
        parts_.startReporter();
    }
    // Without a makeStatusBar part, statusBar_ stays empty, and the reopen and dock-menu paths
    // then do nothing.
    if (parts_.makeStatusBar) {
        statusBar_ = parts_.makeStatusBar(environment_, parts_.entryBeforeQuit);
    }
    // The filter routes these windows' user-initiated close events to windowShouldClose. Null
    // windows are skipped.
    for (QWidget* window : {captureTypeSelectionWindow(), permissionWindow(), updateCheckWindow()}) {
        if (window) {
            window->installEventFilter(this);
            window->hide();
        }
    }
    // The observer holds only a weak pointer, so the subscription neither keeps the delegate alive
    // nor calls into one that is already destroyed.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    disposeBag_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::captureTypeSelection, [weak](const platform::Notification& notification) {
            if (auto self = weak.lock()) {
                self->handleCaptureTypeSelection(notification);
            }
        }));
}

void AppDelegate::hideSceneWindows() {
    for (QWidget* window : {captureTypeSelectionWindow(), permissionWindow(), updateCheckWindow()}) {
        if (window) {
            window->hide();
        }
    }
}

// The list holds QPointers. Windows that are already deleted read as null and are skipped, so they
// do not count as holding the screen.
bool AppDelegate::raiseScreenshotOverlays() {
    bool holds = false;
    for (const auto& window : screenshotOverlays_->windows().list()) {
        if (window) {
            window->raise();
            holds = true;
        }
    }
    return holds;
}

// The scene windows are hidden first, even when the overlays then take precedence over the
// popover.
void AppDelegate::applicationShouldHandleReopen() {
    hideSceneWindows();
    // The screenshot overlays hold the screen and the keyboard until they
    // end: a popover opened now would sit under them, unreachable.
    if (raiseScreenshotOverlays()) {
        return;
    }
    if (statusBar_ && statusBar_->showPopover) {
        statusBar_->showPopover();
    }
}

// Only logs the URLs; nothing is opened.
void AppDelegate::openURLs(const std::vector<std::string>& urls) {
    for (const auto& url : urls) {
        platform::printLine("Received URL: " + url);
    }
}

// Passes false so the dock menu has no quit row. The caller owns the returned menu.
QMenu* AppDelegate::applicationDockMenu() {
    if (!statusBar_ || !statusBar_->contextMenu) {
        return nullptr;
    }
    return statusBar_->contextMenu(false);
}

void AppDelegate::runDockMenuRow(const std::string& key) {
    // Takes ownership of the freshly built menu so it is deleted on every return path.
    std::unique_ptr<QMenu> menu(applicationDockMenu());
    if (!menu) {
        return;
    }
    // Checked after the menu exists but before any row runs, so nothing is triggered while the
    // overlays are up.
    if (raiseScreenshotOverlays()) {
        platform::printLine("Quorvane is taking a screenshot: finish or cancel it (Escape) first, then choose \"" +
                            platform::Bundle::main().localizedString(key, key) + "\" again.");
        return;
    }
    // Rows are found by their key: a row's text also shows its shortcut.
    for (QAction* action : menu->actions()) {
        // An empty key matches no row, and a disabled row is never triggered even when its name
        // matches. Only the first match runs.
        if (!key.empty() && action->objectName() == QString::fromStdString(key) && action->isEnabled()) {
            action->trigger();
            return;
        }
    }
    // A running recording holds the popover on its panel (its menu rows are
    // greyed or gone): the user is shown the recording instead, and told why.
    if (environment_.navigation && environment_.navigation->isRecording()) {
        // Reached only when no enabled row matched. A menu was built, so statusBar_ is set at this
        // point.
        platform::printLine("Quorvane is recording: stop the recording first, then choose \"" +
                            platform::Bundle::main().localizedString(key, key) + "\" again.");
        if (statusBar_->showPopover) {
            statusBar_->showPopover();
        }
    }
}

// Hides every visible top-level window except the tray's window and the windows owned by the
// countdown and overlay controllers. Every path returns false, so no window is actually closed.
bool AppDelegate::windowShouldClose(QWidget*) {
    for (QWidget* widget : applicationTopLevelWindows()) {
        // The status item's window (the tray icon Qt docks in the tray, or
        // the launcher without a tray host) is the way back: it stays. Once
        // hidden, the tray icon's window never shows again.
        bool isTray = platform::StatusItem::isStatusItemWindow(widget);
        // Countdowns and screenshot overlays end by their own flows only.
        bool ownFlow = countdown_->windows().contains(widget) || screenshotOverlays_->windows().contains(widget);
        if (widget->isVisible() && !isTray && !ownFlow) {
            widget->hide();
        }
    }
    return false;
}

// Close events the app sends itself are not spontaneous and pass through untouched.
bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // Only the user's close (the window manager's close button) is answered
    // here; the app's own close() of a window closes it.
    if (event->type() == QEvent::Close && event->spontaneous() && watched->isWidgetType()) {
        // The event is ignored and consumed, so the window manager's close only hides the windows.
        if (!windowShouldClose(static_cast<QWidget*>(watched))) {
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// -- countdown and activation

void AppDelegate::handleCaptureTypeSelection(const platform::Notification& notification) {
    // The pointer form of any_cast yields null when the notification carries no CaptureType, and
    // the handler then does nothing.
    const auto* captureType = std::any_cast<CaptureType>(&notification.object);
    if (!captureType) {
        return;
    }
    // Runs before the countdown setting is read, so the window is prepared even when no countdown
    // follows.
    if (const ApplicationWindow* window = captureType->windowPayload()) {
        // The window gets ready for its first screenshot at once (during the
        // countdown, when there is one); its first click would otherwise
        // wait for the window to be drawn again.
        platform::ScreenCapture::shared().prepareWindow(window->sharableWindow.windowID);
    }
    if (!Settings::shared().showCountDown()) {
        return;
    }
    // Example: with a front window owner on the display, the countdown appears about one second
    // later, after that owner is activated; with no owner it appears at once.
    if (const Display* display = captureType->displayPayload()) {
        platform::Rect frame = display->screenFrame;
        const auto covered = platform::CaptureSource::display(display->scDisplay.displayID);
        auto owner = topmostWindowOwner(*display);
        if (!owner) {
            showCountDownWindow(frame, covered);
            return;
        }
        // The delayed work outlives this call, so it holds only a weak pointer. The countdown is
        // skipped if the delegate is gone by then.
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        // Activation runs on a pool thread after the delay. Showing the countdown hops back to the
        // main queue, because it creates widgets.
        platform::Dispatch::pool().asyncAfter(std::chrono::seconds(1), [weak, owner = *owner, frame, covered] {
            activateApplication(owner);
            platform::Dispatch::main().async([weak, frame, covered] {
                if (auto self = weak.lock()) {
                    self->showCountDownWindow(frame, covered);
                }
            });
        });
        return;
    }
    if (const ApplicationWindow* window = captureType->windowPayload()) {
        platform::Rect frame;
        // The recorded window's own process is brought forward: a name may
        // belong to several running applications.
        const auto& owning = window->sharableWindow.owningApplication;
        // If the owner is missing or no longer running, frame stays an empty rectangle, and the
        // countdown is still shown for that window's capture source.
        if (owning && isRunning(owning->processID)) {
            platform::Workspace::shared().activate(owning->processID);
            frame = appKitFrame(window->sharableWindow);
        }
        showCountDownWindow(frame, platform::CaptureSource::window(window->sharableWindow.windowID));
    }
}

// Returns nothing when the window list cannot be read.
std::optional<AppDelegate::TopmostWindow> AppDelegate::topmostWindowOwner(const Display& display) {
    auto list = platform::ScreenCapture::shared().windowList(platform::windowListOnScreenOnly |
                                                             platform::windowListExcludeDesktopElements);
    if (!list) {
        return std::nullopt;
    }
    const platform::Rect displayFrame = display.scDisplay.frame;
    std::optional<TopmostWindow> found;
    for (const auto& entry : *list) {
        // Entries missing any field are skipped, since bounds, layer, name and pid are all needed
        // below.
        if (!entry.bounds || !entry.bounds->x || !entry.bounds->y || !entry.bounds->width || !entry.bounds->height ||
            !entry.layer || !entry.ownerName || !entry.ownerPID) {
            continue;
        }
        platform::Rect bounds{*entry.bounds->x, *entry.bounds->y, *entry.bounds->width, *entry.bounds->height};
        // Prints each complete entry's frame, the display frame, owner, layer and pid, including
        // entries after a match.
        platform::printLine("__windowFrame " + platform::describe(bounds));
        platform::printLine("__display.frame " + platform::describe(displayFrame));
        platform::printLine("__kCGWindowOwnerName " + *entry.ownerName);
        platform::printLine("__layer " + std::to_string(*entry.layer));
        platform::printLine("__pid " + std::to_string(*entry.ownerPID));
        // Example: bounds (100, 100, 400, 300) give the centre (300, 250), which must lie in the
        // display's frame.
        platform::Point centre{bounds.x + bounds.width / 2, bounds.y + bounds.height / 2};
        // Only the first matching entry in list order is kept; later matches are ignored. Only
        // layer 0 entries qualify.
        if (!found && displayFrame.contains(centre) && *entry.layer == 0 &&
            isRunning(static_cast<pid_t>(*entry.ownerPID))) {
            found = TopmostWindow{*entry.ownerName, static_cast<pid_t>(*entry.ownerPID)};
        }
    }
    return found;
}

// A failed activation is reported with the owner's name and pid as details, and the caller goes on
// anyway.
void AppDelegate::activateApplication(const TopmostWindow& owner) {
    if (!platform::Workspace::shared().activate(owner.pid)) {
        reportError(AppError(AppError::Case::failedToActivateDisplay,
                             {{"name", owner.ownerName}, {"pid", std::to_string(owner.pid)}}));
    }
}

// Flips from a top-left origin to a bottom-left one against the primary screen's height.
platform::Rect AppDelegate::appKitFrame(const platform::ShareableWindow& window) {
    platform::Rect bounds = onScreenBounds(window);
    auto primary = primaryScreen();
    // Both the primary screen and the capture main screen must exist; otherwise the result is an
    // empty rectangle.
    if (!primary || !platform::ScreenCapture::shared().mainScreen()) {
        return {};
    }
    double primaryHeight = primary->frame.height;
    // Example: primary height 1080, window y 100 and height 200 give y = 1080 - 100 - 200 = 780.
    return {bounds.x, primaryHeight - bounds.y - bounds.height, bounds.width, bounds.height};
}

void AppDelegate::showCountDownWindow(const platform::Rect& frame, std::optional<platform::CaptureSource> covered) {
    countdown_->show(frame, covered);
}

void AppDelegate::closeWindows() { countdown_->closeWindows(); }

// -- screenshot overlays

void AppDelegate::showScreenshotOverlays(double delay) { screenshotOverlays_->show(delay); }

void AppDelegate::handleScreenshotResult(std::optional<platform::Data> data) {
    // Without navigation, the result is tagged with screenshot 0.
    const std::uint64_t screenshot = environment_.navigation ? environment_.navigation->currentScreenshot() : 0;
    screenshotOverlays_->handleResult(screenshot, std::move(data));
}

void AppDelegate::closeScreenshotOverlays() { screenshotOverlays_->close(); }

// The host is checked as the authority and optional path of an https URL in strict mode. A query,
// a fragment or user info in it rejects it, and so does an empty host.
std::optional<std::string> AppDelegate::screenshotPageAddress(const std::string& host, const std::string& identifier) {
    // The configured base is a host (and port), maybe with a path the page
    // lives under ("host/", "host/app"); nothing else.
    QUrl base(QString::fromStdString("https://" + host), QUrl::StrictMode);
    if (host.empty() || !base.isValid() || base.host().isEmpty() || base.hasQuery() || base.hasFragment() ||
        !base.userInfo().isEmpty()) {
        return std::nullopt;
    }
    std::string prefix = "https://" + host;
    while (!prefix.empty() && prefix.back() == '/') {
        prefix.pop_back();
    }
    // The identifier comes from the service: encoded, it stays one path
    // segment whatever it holds ("/", "?", "#", "..").
    QByteArray segment = QUrl::toPercentEncoding(QString::fromStdString(identifier));
    // Percent-encoding turns "/", "?" and "#" into escapes but leaves dots as they are. A bare "."
    // or ".." would act as path navigation, so its dots become %2E, giving for example
    // "/image/%2E%2E".
    if (segment == "." || segment == "..") {
        segment.replace(".", "%2E");
    }
    return prefix + "/image/" + segment.toStdString();
}

// Static, so it can be handed to the overlay controller as a plain function pointer.
bool AppDelegate::openScreenshotPage(const std::string& identifier, std::optional<std::uint64_t> screenshot) {
    if (identifier.empty()) {
        // Nothing to open: the page address would be the list of all images.
        reportError(AppError(AppError::Case::emptyScreenshotIdentifier));
        return false;
    }
    // If BASE_URL is missing or screenshotPageAddress rejects it, no page opens, but the
    // notification is still posted and the result is true.
    auto host = platform::Bundle::main().infoString("BASE_URL");
    if (auto address = host ? screenshotPageAddress(*host, identifier) : std::nullopt) {
        bool opened = platform::Workspace::shared().openURL(*address);
        platform::printLine(std::string("didOpen: ") + (opened ? "true" : "false") + " " + *address);
    }
    // The notification carries the screenshot number when one is given, and an empty std::any
    // otherwise.
    platform::NotificationCenter::defaultCenter().post(NotificationName::screenshotDone,
                                                       screenshot ? std::any(*screenshot) : std::any());
    return true;
}
