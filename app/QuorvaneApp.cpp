/*
 * Builds the application in a fixed order: the delegate first, whose environment the windows need,
 * then the updater controller, started at once, then the three windows, made without a parent and
 * left hidden. A window is found again by its identifier through findWindow, and openWindow places
 * it before it first shows. launch runs the delegate's start-up and then the same argument
 * handling a later start gets, except that a bare reopen at first launch shows nothing. The
 * destructor deletes the windows still alive, since no parent owns them.
 */
#include "QuorvaneApp.h"

#include "AppDelegate.h"
#include "CaptureTypeSelection/CaptureTypeSelectionView.h"
#include "LaunchRequest.h"
#include "Permission/PermissionView.h"

#include "CheckForUpdatesView.h"
#include "Shared/WindowLookup.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Console/Console.h"
#include "platform/Ui/WindowFocus.h"
#include "platform/Updater/FeedUpdater.h"

#include <QAction>
#include <QCursor>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// A null content leaves the window empty; zero sizes, as the update-check window has, leave it
// without a fixed size.
QWidget* makeSceneWindow(const char* identifier, const std::string& title, QWidget* content, int width,
                         int height) {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(identifier);
    platform::WindowFocus::keep(window);
    window->setWindowTitle(QString::fromStdString(title));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content) {
        content->setFixedSize(width, height);
        layout->addWidget(content, 0, Qt::AlignCenter);
    }
    // The window takes its content's size; the user cannot resize it.
    if (width > 0 && height > 0) {
        window->setFixedSize(width, height);
    }
    return window;
}

// A window opens in the middle of the screen the user is working on: the
// one under the pointer.
void centreOnPointerScreen(QWidget* window) {
    // A window not yet on any screen is left where it is.
    QScreen* screen = window->screen();
    if (!screen) {
        return;
    }
    // With the pointer off every sibling screen, the window's own screen is used.
    if (QScreen* underPointer = screen->virtualSiblingAt(QCursor::pos())) {
        screen = underPointer;
    }
    const QRect area = screen->availableGeometry();
    const QSize size = window->size();
    // For example, an available area at (0, 25) of 1920 x 1055 and a 700 x 500 window give (610,
    // 302), the halves rounded down by integer division.
    window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

} // namespace

QuorvaneApp::Scenes QuorvaneApp::liveScenes() {
    Scenes scenes;
    scenes.captureTypeSelection = [](const ScreenEnvironment& environment, QWidget*) {
        return new CaptureTypeSelectionView(environment);
    };
    scenes.permission = [](const ScreenEnvironment& environment) { return new PermissionView(environment); };
    return scenes;
}

// An empty updater makes the other constructor build one from the bundle's feed.
QuorvaneApp::QuorvaneApp() : QuorvaneApp(liveScenes(), AppDelegate::liveParts(), {}, std::make_shared<UpdateDialogs>()) {}

QuorvaneApp::QuorvaneApp(Scenes scenes, const AppDelegateParts& parts, std::shared_ptr<platform::Updater> updater,
                         std::shared_ptr<UpdatePresenter> updatePresenter)
    : keyWindow_(KeyWindow::defaultValue()) {
    // A copy, so the default update entry can be filled in without touching the caller's parts.
    AppDelegateParts delegateParts = parts;
    if (!delegateParts.entryBeforeQuit) {
        delegateParts.entryBeforeQuit = [this](QObject* parent) { return makeCheckForUpdatesAction(parent); };
    }
    appDelegate_ =
        AppDelegate::make(delegateParts, [this](const std::string& identifier) { openWindow(identifier); });
    if (!updater) {
        auto& bundle = platform::Bundle::main();
        // A bundle without a feed address gives an empty one, and one without a version gives "0".
        updater = platform::FeedUpdater::make(bundle.infoString("UPDATE_FEED_URL").value_or(""),
                                              bundle.infoString("CFBundleShortVersionString").value_or("0"));
    }
    updaterController_ = UpdaterController::make(std::move(updater), std::move(updatePresenter));
    updaterController_->startUpdater();
    buildWindows(scenes);
}

QuorvaneApp::~QuorvaneApp() {
    // A window already deleted elsewhere reads as null here, and deleting null does nothing.
    for (const auto& window : windows_) {
        delete window.data();
    }
}

void QuorvaneApp::buildWindows(const Scenes& scenes) {
    const ScreenEnvironment& environment = appDelegate_->environment();
    auto& bundle = platform::Bundle::main();
    // Carries the update command on a desktop with an application menu; it
    // shows nothing and is never opened.
    windows_.push_back(makeSceneWindow(WindowIdentifier::updateCheck, "", nullptr, 0, 0));
    windows_.push_back(makeSceneWindow(
        WindowIdentifier::captureTypeSelection, "",
        scenes.captureTypeSelection ? scenes.captureTypeSelection(environment, keyWindow_) : nullptr, pickerWidth,
        pickerHeight));
    windows_.push_back(makeSceneWindow(WindowIdentifier::permission,
                                       bundle.localizedString("window.permission.title", "Permissions"),
                                       scenes.permission ? scenes.permission(environment) : nullptr, permissionWidth,
                                       permissionHeight));
}

void QuorvaneApp::launch(const std::vector<std::string>& arguments) {
    appDelegate_->applicationDidFinishLaunching();
    // A first start that only asks for a reopen is not handled, so nothing shows.
    if (!LaunchRequest::parse(arguments).isReopen()) {
        handle(arguments);
    }
}

void QuorvaneApp::handle(const std::vector<std::string>& arguments) {
    // Arguments the parse does not know are printed and otherwise dropped.
    auto request = LaunchRequest::parse(arguments);
    for (const auto& argument : request.ignored) {
        platform::printLine("Quorvane ignores the argument " + argument + ".");
    }
    appDelegate_->openURLs(request.urls);
    // A desktop action wins over a reopen; addresses are passed on in either case.
    if (request.action) {
        appDelegate_->runDockMenuRow(*request.action);
    } else if (request.isReopen()) {
        appDelegate_->applicationShouldHandleReopen();
    }
}

void QuorvaneApp::openWindow(const std::string& identifier) {
    QWidget* window = findWindow(identifier);
    // An unknown identifier opens nothing.
    if (!window) {
        return;
    }
    // Only a hidden window is re-centred, so one already showing keeps its place and is just
    // raised.
    if (!window->isVisible()) {
        centreOnPointerScreen(window);
        // Each opening starts with no control focused, whatever held the
        // focus when it last closed.
        platform::WindowFocus::clear(window);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

// Needs the updater controller, which the constructor makes after the delegate.
QAction* QuorvaneApp::makeCheckForUpdatesAction(QObject* parent) {
    // Weak, so a click on an entry that outlives the controller does nothing.
    std::weak_ptr<UpdaterController> weak = updaterController_;
    return CheckForUpdatesView::makeAction(updaterController_->updater(), [weak] {
        if (auto controller = weak.lock()) {
            controller->checkForUpdates();
        }
    }, parent);
}
