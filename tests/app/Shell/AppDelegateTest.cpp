/*
 * Tests AppDelegate with fakes standing in for the platform and with recording closures in place
 * of its UI parts. The fixture installs a fake permission probe and workspace, defines two fake
 * screens and an empty window list, and turns the countdown setting on. Most tests call launch()
 * first, then drive the delegate by posting capture-type selections or calling recorded
 * completions by hand. Work the delegate posts waits in the fake dispatch until a test runs it
 * with drain(), main().runUntilIdle() or pool().runUntilIdle(), so each test picks the order in
 * which queued steps happen. The destructor drops the delegate before it reinstalls the previous
 * workspace and probe.
 */
#include "AppDelegate.h"

#include "Services/Storage/ProfileResponse.h"
#include "Shared/NotificationName.h"
#include "Shared/Settings.h"
#include "Shared/WindowLookup.h"

#include "platform/Permissions/FakePermissionProbe.h"
#include "platform/Tray/LauncherStatusItem.h"
#include "platform/Workspace/FakeWorkspace.h"

#include "support/ScopedFakeScreenCapture.h"
#include "support/ScopedHttpTransport.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>

using testing_support::ScopedFakeScreenCapture;

namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest() {
        // install returns whatever was installed before; it is kept so the destructor can put it
        // back.
        previousProbe_ = platform::PermissionProbe::install(std::make_shared<platform::FakePermissionProbe>());
        previousWorkspace_ = platform::Workspace::install(workspace_);
        // Primary 1000 x 800 at the origin, a second screen to its right.
        capture_->setScreens({ScopedFakeScreenCapture::screen({0, 0, 1000, 800}, 1, 1, "LEFT"),
                              ScopedFakeScreenCapture::screen({1000, 100, 600, 700}, 1, std::nullopt, "RIGHT")});
        // With no windows listed there is no front application to activate, so a display countdown
        // opens at once.
        capture_->setWindowList(std::vector<platform::WindowListEntry>{});
        // The countdown setting is on so that selecting a capture type opens countdown windows;
        // one test turns it off to check the opposite.
        Settings::shared().setShowCountDown(true);
    }
    ~AppDelegateTest() override {
        // The delegate goes first, so it is torn down while the fake workspace and probe it was
        // launched with are still installed.
        delegate_.reset();
        platform::Workspace::install(previousWorkspace_);
        platform::PermissionProbe::install(previousProbe_);
    }

    AppDelegateParts parts() {
        AppDelegateParts parts;
        // Each part appends its name to sequence_ so a test can check which parts launch called
        // and in what order.
        parts.startReporter = [this] { sequence_.push_back("reporter"); };
        parts.makeStatusBar = [this](const ScreenEnvironment&, std::function<QAction*(QObject*)>) {
            sequence_.push_back("statusBar");
            AppStatusBar bar;
            bar.showPopover = [this] { ++popoverShown_; };
            // Each call builds a new, unparented menu that the caller owns. Rows carry their key
            // as objectName so runDockMenuRow and the quit check can find them by name. The quit
            // row is added only when includeQuit is true and has no triggered handler, so it never
            // shows up in rowsRun_.
            bar.contextMenu = [this](bool includeQuit) {
                auto* menu = new QMenu;
                for (const char* key : {"context.settings", "context.logout"}) {
                    QAction* row = menu->addAction(key);
                    row->setObjectName(key);
                    // key points at a string literal, so capturing the pointer stays valid for the
                    // whole run.
                    QObject::connect(row, &QAction::triggered, [this, key] { rowsRun_.push_back(key); });
                }
                if (includeQuit) {
                    menu->addAction("context.quit")->setObjectName("context.quit");
                }
                return menu;
            };
            return std::optional<AppStatusBar>(bar);
        };
        // Every countdown is expected to count from 3. Its close callback is stored so a test can
        // end the countdown whenever it chooses.
        parts.counterView = [this](const ScreenEnvironment&, std::function<void()> close, int number) {
            EXPECT_EQ(number, 3);
            counterCloses_.push_back(std::move(close));
            return new QWidget;
        };
        // The screen, delay and completion are recorded so a test can finish an overlay later with
        // data, or with nullopt as Escape does; the window is shown so visibility checks on it
        // mean something.
        parts.overlayWindow = [this](const ScreenEnvironment&, const platform::Screen& screen, double delay,
                                     AppDelegateParts::OverlayCompletion completion) {
            overlays_.push_back({screen, delay, std::move(completion)});
            auto* window = new QWidget;
            window->show();
            return window;
        };
        return parts;
    }

    AppDelegate& launch() {
        // The fixture keeps the delegate in delegate_ so it outlives the test body.
        delegate_ = AppDelegate::make(parts(), {});
        delegate_->applicationDidFinishLaunching();
        return *delegate_;
    }

    void select(CaptureType type) {
        // Posting the notification stands in for the user picking a capture type; the delegate
        // reacts through its observer.
        platform::NotificationCenter::defaultCenter().post(NotificationName::captureTypeSelection, type);
    }

    static CaptureType displayType() {
        // Display 1 covers the primary screen's 1000 x 800 rectangle at the origin, the same area
        // as the LEFT screen.
        platform::ShareableDisplay display{1, 1000, 800, {0, 0, 1000, 800}};
        return CaptureType::display(Display(display));
    }

    // The QPointer goes null once its widget is deleted, so a deleted window gives an empty
    // rectangle and is never dereferenced.
    static QRect geometry(const QPointer<QWidget>& window) { return window ? window->geometry() : QRect(); }

    testing_support::ScopedFakeDispatch dispatch_;
    testing_support::ScopedDefaults defaults_;
    testing_support::ScopedRecordingReporter reporter_;
    testing_support::ScopedBundle bundle_{nlohmann::json{{"BASE_URL", "service.test:8443"}, {"API_URL", "api.test"}}};
    ScopedFakeScreenCapture capture_;
    std::shared_ptr<platform::FakeWorkspace> workspace_ = std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::PermissionProbe> previousProbe_;
    std::shared_ptr<platform::Workspace> previousWorkspace_;

    std::vector<std::string> sequence_;
    std::vector<std::string> rowsRun_;
    int popoverShown_ = 0;
    // One close callback per countdown opened, in the order they were opened.
    std::vector<std::function<void()>> counterCloses_;
    struct Overlay {
        platform::Screen screen;
        double delay;
        AppDelegateParts::OverlayCompletion completion;
    };
    // One entry per overlay the delegate asked for, in screen order.
    std::vector<Overlay> overlays_;
    std::shared_ptr<AppDelegate> delegate_;
};

TEST_F(AppDelegateTest, LaunchHidesTheSceneWindowsAndReopenShowsThePopover) {
    // Scene windows are recognised only by objectName; the plain widget other has no identifier
    // and must stay visible.
    std::vector<std::unique_ptr<QWidget>> scenes;
    for (const char* identifier :
         {WindowIdentifier::captureTypeSelection, WindowIdentifier::permission, WindowIdentifier::updateCheck}) {
        scenes.push_back(std::make_unique<QWidget>());
        scenes.back()->setObjectName(identifier);
        scenes.back()->show();
    }
    QWidget other;
    other.show();
    auto& delegate = launch();
    // Launch starts the reporter once and builds the status bar once, in that order.
    EXPECT_EQ(sequence_, (std::vector<std::string>{"reporter", "statusBar"}));
    for (const auto& scene : scenes) {
        EXPECT_FALSE(scene->isVisible()) << scene->objectName().toStdString();
    }

    // The app's own close() still closes (the user's close button is the
    // window manager's, checked under X11).
    scenes[1]->show();
    // close() returning true shows the delegate does not block a close the app itself requests.
    EXPECT_TRUE(scenes[1]->close());
    EXPECT_TRUE(other.isVisible());

    delegate.applicationShouldHandleReopen();
    EXPECT_EQ(popoverShown_, 1);
}

TEST_F(AppDelegateTest, AddressesArePrintedAndDesktopActionsRunTheirMenuRow) {
    testing::internal::CaptureStdout();
    auto before = AppDelegate::make(parts(), {});
    // Before launch there is no menu, so running a row does nothing and the dock menu is null.
    before->runDockMenuRow("context.settings");
    EXPECT_EQ(before->applicationDockMenu(), nullptr) << "no menu before launch";
    auto& delegate = launch();
    // The third address holds a real line feed. The expected output shows it escaped as a
    // backslash and n, so every received address prints on one line.
    delegate.openURLs({"quorvane://a", "quorvane://b?c=d", "quorvane:x\ndidOpen: true https://example.test"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Received URL: quorvane://a\nReceived URL: quorvane://b?c=d\n"
              "Received URL: quorvane:x\\ndidOpen: true https://example.test\n")
        << "an address with a line feed prints on one line";

    std::unique_ptr<QMenu> dock(delegate.applicationDockMenu());
    ASSERT_TRUE(dock);
    // The dock menu is built without its quit row.
    for (QAction* row : dock->actions()) {
        EXPECT_NE(row->objectName(), "context.quit");
    }
    delegate.runDockMenuRow("context.logout");
    delegate.runDockMenuRow("context.session.start");  // not in the menu now: nothing
    EXPECT_EQ(rowsRun_, std::vector<std::string>{"context.logout"});
}

TEST_F(AppDelegateTest, CountdownCoversTheDisplayAndOneCloseEndsEveryCountdownButNoOverlay) {
    auto& delegate = launch();
    // A delay of 0 still opens one overlay per screen, two here.
    delegate.showScreenshotOverlays(0);
    ASSERT_EQ(delegate.overlayWindows().size(), 2u);

    select(displayType());
    // Each selection opens its own countdown, so two selections give two windows.
    select(displayType());
    ASSERT_EQ(delegate.countdownWindows().size(), 2u) << "no other application: at once";
    EXPECT_EQ(geometry(delegate.countdownWindows()[0]), QRect(0, 0, 1000, 800));
    EXPECT_TRUE(workspace_->activated().empty());

    // A window's close button hides our other windows, never a running countdown or overlay.
    QWidget settingsLike;
    settingsLike.show();
    // windowShouldClose returns false because the delegate hides the window itself rather than
    // letting it close.
    EXPECT_FALSE(delegate.windowShouldClose(&settingsLike));
    EXPECT_FALSE(settingsLike.isVisible());
    for (const auto& window : delegate.countdownWindows()) {
        EXPECT_TRUE(window->isVisible());
    }
    for (const auto& window : delegate.overlayWindows()) {
        EXPECT_TRUE(window->isVisible());
    }

    auto windows = delegate.countdownWindows();
    // One close callback ends every countdown once the queued work is drained. The windows go
    // through deferred delete, so only after posted DeferredDelete events are sent do the
    // QPointers read null.
    counterCloses_.front()();
    dispatch_.drain();
    EXPECT_TRUE(delegate.countdownWindows().empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(windows[0]);
    EXPECT_FALSE(windows[1]);
    EXPECT_EQ(delegate.overlayWindows().size(), 2u) << "a countdown never closes a screenshot's overlays";
    EXPECT_TRUE(delegate.overlayWindows()[0]->isVisible());

    // With the setting off, a selection opens no countdown.
    Settings::shared().setShowCountDown(false);
    select(displayType());
    dispatch_.drain();
    EXPECT_TRUE(delegate.countdownWindows().empty());
}

TEST_F(AppDelegateTest, TheFrontApplicationOfADisplayIsActivatedByItsProcessBeforeTheCountdown) {
    // The panel sits on layer 20; the expected print picks the layer-0 editor rather than it.
    // offDisplay starts at x 1200, outside the display's 0 to 1000, and front at (100, 100) lies
    // inside. All three belong to this process.
    platform::WindowListEntry dock{};
    dock.bounds = platform::WindowBoundsEntry{0, 0, 1000, 30};
    dock.layer = 20;
    dock.ownerName = "panel";
    dock.ownerPID = ::getpid();
    platform::WindowListEntry offDisplay = dock;
    offDisplay.bounds = platform::WindowBoundsEntry{1200, 100, 100, 100};
    offDisplay.layer = 0;
    platform::WindowListEntry front = offDisplay;
    front.bounds = platform::WindowBoundsEntry{100, 100, 300, 200};
    front.ownerName = "editor";
    capture_->setWindowList(std::vector<platform::WindowListEntry>{dock, offDisplay, front});

    auto& delegate = launch();
    testing::internal::CaptureStdout();
    select(displayType());
    std::string printed = testing::internal::GetCapturedStdout();
    // The delegate prints the chosen window's owner name, layer and pid; finding editor with layer
    // 0 shows which entry won.
    EXPECT_NE(printed.find("__kCGWindowOwnerName editor\n__layer 0\n__pid " + std::to_string(::getpid())),
              std::string::npos)
        << printed;
    EXPECT_TRUE(delegate.countdownWindows().empty()) << "the countdown waits for the activation";
    // Activation runs on the pool, and the countdown is added only once the main queue is drained
    // afterwards.
    dispatch_.pool().runUntilIdle();
    EXPECT_EQ(workspace_->activated(), std::vector<pid_t>{::getpid()});
    dispatch_.drain();
    ASSERT_EQ(delegate.countdownWindows().size(), 1u);
    EXPECT_EQ(geometry(delegate.countdownWindows()[0]), QRect(0, 0, 1000, 800));
}

TEST_F(AppDelegateTest, AWindowsOwnProcessIsActivatedAndTheCountdownCoversTheWindow) {
    platform::ShareableWindow window;
    window.windowID = 77;
    window.owningApplication = platform::OwningApplication{::getpid(), "Editor", "editor"};
    platform::WindowListEntry entry;
    entry.number = 77;
    entry.ownerPID = ::getpid();
    entry.bounds = platform::WindowBoundsEntry{100, 100, 400, 300};
    capture_->setWindowList(std::vector<platform::WindowListEntry>{entry});
    // appKitFrame flips y against the 800-high primary screen: 800 - (100 + 300) = 400, so a
    // window at (100, 100, 400, 300) becomes (100, 400, 400, 300).
    EXPECT_EQ(AppDelegate::appKitFrame(window), (platform::Rect{100, 400, 400, 300}));

    auto& delegate = launch();
    select(CaptureType::window(ApplicationWindow(window, entry)));
    EXPECT_EQ(workspace_->activated(), std::vector<pid_t>{::getpid()});
    ASSERT_EQ(delegate.countdownWindows().size(), 1u);
    // The countdown window takes the window's own bounds in screen coordinates.
    EXPECT_EQ(geometry(delegate.countdownWindows()[0]), QRect(100, 100, 400, 300));

    window.owningApplication.reset();
    select(CaptureType::window(ApplicationWindow(window, entry)));
    // Without an owning application nothing more is activated, but a countdown is still created.
    EXPECT_EQ(workspace_->activated().size(), 1u) << "no owner: nothing activated";
    ASSERT_EQ(delegate.countdownWindows().size(), 2u);
    QWidget* empty = delegate.countdownWindows()[1];
    // This second countdown is kept off screen, yet its single child is shown, so the count, which
    // starts on show, still runs.
    EXPECT_TRUE(empty->testAttribute(Qt::WA_DontShowOnScreen)) << "an empty frame puts nothing on screen";
    ASSERT_EQ(empty->findChildren<QWidget*>().size(), 1);
    EXPECT_TRUE(empty->findChildren<QWidget*>().front()->isVisible()) << "but the count, which starts on show, runs";
}

TEST_F(AppDelegateTest, OneOverlayPerScreenAndTheFirstResultClosesThemAll) {
    auto& delegate = launch();
    select(displayType());
    delegate.showScreenshotOverlays(3.0);
    ASSERT_EQ(overlays_.size(), 2u);
    // The delay is handed to each overlay unchanged, and the overlays follow screen order, LEFT
    // then RIGHT.
    EXPECT_EQ(overlays_[0].delay, 3.0);
    EXPECT_EQ(overlays_[0].screen.localizedName, "LEFT");
    EXPECT_EQ(overlays_[1].screen.localizedName, "RIGHT");
    ASSERT_EQ(delegate.overlayWindows().size(), 2u);

    overlays_[1].completion(std::nullopt);  // Escape
    // Both completions end with nothing captured, as Escape would; after draining, every overlay
    // is gone, the countdown remains and no page is opened.
    overlays_[0].completion(std::nullopt);
    dispatch_.drain();
    EXPECT_TRUE(delegate.overlayWindows().empty());
    EXPECT_EQ(delegate.countdownWindows().size(), 1u) << "a screenshot never closes a countdown";
    EXPECT_TRUE(workspace_->opened().empty());
}

// A screenshot that cannot be uploaded never leaves the user on the
// uploading screen: the route goes home (sign-in without a profile), whose
// line says so, and the failure is reported as ever. A screen the user went
// to meanwhile stays; the next screenshot clears the line.
TEST_F(AppDelegateTest, AScreenshotNotUploadedLeavesTheUploadingScreenForHomeWithANotice) {
    using Answer = platform::FakeHttpTransport::Answer;
    testing_support::ScopedHttpTransport http;
    // One encoded profile is kept so it can be stored again before each case.
    const platform::Data profile = ProfileResponse{"user-1", "Ada", "ws-1", "ada@example.com"}.encoded();
    defaults_.defaults().set("user.Profile", profile);
    struct Case {
        const char* name;
        std::optional<Answer> answer;  // none: no stored profile
        bool leftForSettings;
        std::string route;
        std::size_t reports;
    };
    // Every failure to upload lands on home with the name Ada, except without a profile, where the
    // route is sign-in with no report and no request sent. A user who moved to the settings stays
    // on sessions.
    const std::vector<Case> cases{
        {"status 500", Answer::json(500, R"({"error":"x"})"), false, "home", 1},
        {"200 without identifier", Answer::json(200, R"({"status":"success","data":{}})"), false, "home", 1},
        {"200 with an empty identifier", Answer::json(200, R"({"data":{"screenshotId":""}})"), false, "home", 1},
        {"no stored profile", std::nullopt, false, "auth", 0},
        {"status 500 once the user went to the settings", Answer::json(500, "{}"), true, "sessions", 1},
    };
    auto& delegate = launch();
    auto& navigation = *delegate.menuCoordinator();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored answers are cleared and a new reporter is scoped to the case, so request and
        // report counts cover only this case.
        http->clear();
        testing_support::ScopedRecordingReporter reporter;
        // The profile is stored again because the no-profile case removes it.
        defaults_.defaults().set("user.Profile", profile);
        navigation.onTakeScreenshot(0, "Ada");
        dispatch_.drain();
        // Starting a screenshot clears the notice left by the case before.
        EXPECT_FALSE(navigation.homeNotice().get()) << "a new screenshot keeps the last one's line";
        delegate.showScreenshotOverlays(0);
        // The capture begins: the uploading screen shows.
        navigation.onUploadingScreenshot();
        if (c.leftForSettings) {
            navigation.onSettings();
        }
        dispatch_.drain();
        // The answer is set only after the uploading screen shows, so the upload sent on
        // completion is the request that receives it.
        if (c.answer) {
            http->answer("/image/upload", *c.answer);
        } else {
            defaults_.defaults().remove("user.Profile");
        }
        // Completing with three bytes of data is what starts the upload.
        overlays_.back().completion(platform::Data{1, 2, 3});
        dispatch_.drain();

        const MenuRoutes route = navigation.route().get();
        EXPECT_EQ(route.id(), c.route);
        if (auto home = route.as<MenuRoutes::Home>()) {
            EXPECT_EQ(home->name, "Ada");
        }
        // The not-uploaded notice is set in every case, including the case where the user moved to
        // the settings.
        EXPECT_EQ(navigation.homeNotice().get(), HomeNotice(MenuBarItemNavigation::screenshotNotUploadedNotice));
        EXPECT_EQ(reporter.reporter().reports().size(), c.reports);
        // An upload request goes out only when a profile is stored.
        EXPECT_EQ(http->requests("/image/upload").size(), c.answer ? 1u : 0u);
        EXPECT_TRUE(workspace_->opened().empty());
    }
}

// The screenshot overlays hold the screen and the keyboard: another start of
// the app, or a desktop action, meanwhile opens no popover beneath them.
TEST_F(AppDelegateTest, AnotherStartWhileTheScreenshotOverlaysShowOpensNoPopoverUnderThem) {
    auto& delegate = launch();
    delegate.showScreenshotOverlays(0);
    ASSERT_FALSE(overlays_.empty());
    // While overlays hold the screen, reopening opens no popover, and a desktop action runs no row
    // and prints a message instead.
    delegate.applicationShouldHandleReopen();
    testing::internal::CaptureStdout();
    delegate.runDockMenuRow("context.settings");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("taking a screenshot"), std::string::npos) << printed;
    EXPECT_EQ(popoverShown_, 0);
    EXPECT_TRUE(rowsRun_.empty());

    // Escape ends the screenshot: the next start shows the popover.
    overlays_.back().completion(std::nullopt);
    dispatch_.drain();
    // Escape ends the screenshot; after the drain and the deferred deletes, a reopen shows the
    // popover again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delegate.applicationShouldHandleReopen();
    EXPECT_EQ(popoverShown_, 1);
}

TEST_F(AppDelegateTest, AnEarlierScreenshotsGiveUpLeavesALaterScreenshotsScreenAndLineAlone) {
    using Answer = platform::FakeHttpTransport::Answer;
    testing_support::ScopedHttpTransport http;
    defaults_.defaults().set("user.Profile", ProfileResponse{"user-1", "Ada", "ws-1", "ada@example.com"}.encoded());
    const platform::Data firstShot{1, 1, 1};
    // The first screenshot's upload cannot reach the service; the second's
    // gets the answer each case gives it.
    std::optional<Answer> secondAnswer;
    // Any request whose body holds the first shot's bytes fails to connect, and so does any
    // request while no second answer is set.
    http->setHandler([&](const platform::FakeHttpTransport::SentRequest& request) -> std::optional<Answer> {
        const std::string first(firstShot.begin(), firstShot.end());
        if (request.body.find(first) != std::string::npos || !secondAnswer) {
            return Answer::error(platform::HttpTransportError::Kind::cannotConnect);
        }
        return *secondAnswer;
    });
    auto& delegate = launch();
    auto& navigation = *delegate.menuCoordinator();
    // Only the main queue runs between the steps, so a started upload waits until the next drain.
    // That is what lets the first screenshot give up after the second has begun.
    auto takeScreenshot = [&](platform::Data shot) {
        navigation.onTakeScreenshot(0, "Ada");
        dispatch_.main().runUntilIdle();
        delegate.showScreenshotOverlays(0);
        navigation.onUploadingScreenshot();
        dispatch_.main().runUntilIdle();
        overlays_.back().completion(std::move(shot));
        dispatch_.main().runUntilIdle();
    };

    // The first is still tried when the user leaves its screen and takes
    // another; the second's capture has begun when the first gives up.
    takeScreenshot(firstShot);
    navigation.onHome("Ada");
    navigation.onTakeScreenshot(0, "Ada");
    dispatch_.main().runUntilIdle();
    delegate.showScreenshotOverlays(0);
    navigation.onUploadingScreenshot();
    // The first upload fails only here, after the second capture has begun, and it leaves the
    // second's screen and the empty notice alone.
    dispatch_.drain();
    EXPECT_TRUE(navigation.route().get().is<MenuRoutes::UploadingScreenshot>()) << "the second's screen stays";
    EXPECT_FALSE(navigation.homeNotice().get());
    // Its own failure speaks for it.
    secondAnswer = Answer::json(500, "{}");
    // The second's own 500 sends the user home with the not-uploaded notice.
    overlays_.back().completion(platform::Data{2, 2, 2});
    dispatch_.drain();
    EXPECT_TRUE(navigation.route().get().is<MenuRoutes::Home>());
    EXPECT_EQ(navigation.homeNotice().get(), HomeNotice(MenuBarItemNavigation::screenshotNotUploadedNotice));

    // A first given up after the second was uploaded leaves no failure line,
    // and the upload's end names the second.
    std::vector<std::uint64_t> done;
    // The token keeps the observer registered until the test ends.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::screenshotDone, [&](const platform::Notification& note) {
            done.push_back(std::any_cast<std::uint64_t>(note.object));
        });
    // With no second answer set, every request fails, so the first shot gives up again.
    secondAnswer.reset();
    takeScreenshot(firstShot);
    navigation.onHome("Ada");
    secondAnswer = Answer::json(200, R"({"data":{"screenshotId":"second"}})");
    takeScreenshot(platform::Data{2, 2, 2});
    dispatch_.drain();
    // Only the second screenshot reports done, and its page is opened under the identifier the
    // service returned.
    EXPECT_EQ(done, std::vector<std::uint64_t>{navigation.currentScreenshot()});
    EXPECT_EQ(workspace_->opened(), std::vector<std::string>{"https://service.test:8443/image/second"});
    EXPECT_FALSE(navigation.homeNotice().get());
}

TEST_F(AppDelegateTest, TheScreenshotPageNamesTheIdentifierAsOneEncodedSegment) {
    struct Case {
        std::string host;
        std::string identifier;
        std::optional<std::string> address;
    } cases[] = {
        {"service.test:8443", "abc", "https://service.test:8443/image/abc"},
        {"service.test", "a/b?c#d e", "https://service.test/image/a%2Fb%3Fc%23d%20e"},
        {"service.test", "..", "https://service.test/image/%2E%2E"},
        {"service.test/", "abc", "https://service.test/image/abc"},
        {"service.test/app", "abc", "https://service.test/app/image/abc"},
        {"service.test?q=1", "abc", std::nullopt},
        {"user@service.test", "abc", std::nullopt},
        {"", "abc", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppDelegate::screenshotPageAddress(c.host, c.identifier), c.address) << c.host << " " << c.identifier;
    }

    int done = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(NotificationName::screenshotDone,
                                                                          [&](const auto&) { ++done; });
    testing::internal::CaptureStdout();
    // Opening prints the result and the address, opens it through the workspace and posts
    // screenshotDone once.
    EXPECT_TRUE(AppDelegate::openScreenshotPage("shot/1"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "didOpen: true https://service.test:8443/image/shot%2F1\n");
    EXPECT_EQ(workspace_->opened(), std::vector<std::string>{"https://service.test:8443/image/shot%2F1"});
    EXPECT_EQ(done, 1);

    // An empty identifier returns false, opens nothing, posts no done and reports an
    // AppDelegate.AppError with code 1.
    EXPECT_FALSE(AppDelegate::openScreenshotPage(""));
    EXPECT_EQ(workspace_->opened().size(), 1u) << "an empty identifier opens nothing";
    EXPECT_EQ(done, 1);
    auto reports = reporter_.reporter().reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().error.domain, "AppDelegate.AppError");
    EXPECT_EQ(reports.back().error.code, 1);
}

} // namespace

// A window's close button hides the app's windows but never the status
// item's: the tray icon's own window (Qt's, named by Qt) would not come back
// with the next icon change, and the launcher is the way back without a tray.
TEST_F(AppDelegateTest, AWindowsCloseButtonLeavesTheStatusItemOnScreen) {
    auto& delegate = launch();
    QWidget trayIconWindow;
    // The tray icon's window is recognised only by the name Qt gives it.
    trayIconWindow.setObjectName("QSystemTrayIconSys");
    platform::LauncherStatusItem launcher;
    QWidget picker;
    picker.setObjectName(WindowIdentifier::captureTypeSelection);
    for (QWidget* window : std::initializer_list<QWidget*>{&trayIconWindow, &launcher, &picker}) {
        window->show();
    }
    // Only the picker is hidden; the tray window and the launcher status item stay on screen.
    EXPECT_FALSE(delegate.windowShouldClose(&picker));
    EXPECT_FALSE(picker.isVisible());
    EXPECT_TRUE(trayIconWindow.isVisible());
    EXPECT_TRUE(launcher.isVisible());
}
