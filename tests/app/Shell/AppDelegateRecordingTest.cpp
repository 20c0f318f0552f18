// The tray shell around a running recording, and the keyboard on the
// popover's screens: the delegate's tray (the real popover root and status
// bar controller over a tray host that shows the menu itself) with the
// recording's capture and input faked.

#include "AppDelegate.h"

#include "Menu/Home/HomeView.h"
#include "Menu/StatusBarController.h"
#include "Services/CaptureScreen/CaptureScreenHandler/UnsentSteps.h"
#include "Shared/WindowLookup.h"
#include "Styles/ButtonKeyboardModifier.h"
#include "support/RecordingFixtures.h"
#include "support/ShellEnvironment.h"
#include "support/WidgetTestIncludes.h"

#include "platform/Tray/FakeStatusItem.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class AppDelegateRecordingTest : public ::testing::Test {
protected:
    AppDelegateRecordingTest() {
        previousAccessibility_ = platform::Accessibility::install(testing_support::saveButtonEverywhere());
        shell.screens->setScreens({testing_support::ScopedFakeScreenCapture::screen({0, 0, 200, 100}, 1.0, 1)});
        shell.storeProfile("Ada");
        Settings::shared().setKeyboardShortcutControlSessionData(
            KeyboardShorts::action("8", platform::EventModifiers::command | platform::EventModifiers::shift).encode());
        shell.http->answer("/extension/start",
                           platform::FakeHttpTransport::Answer::json(201, R"({"data":{"demo":{"id":"d-1"}}})"));
        for (const char* path : {"/extension/image", "/extension/stop"}) {
            shell.http->answer(path, platform::FakeHttpTransport::Answer::json(200, "{}"));
        }

        auto screens = MenuBarItem::Screens::standard();
        screens.recordingViewModel = testing_support::recordingModelsOver(capture_);
        AppDelegateParts parts;
        auto makeTray = AppDelegate::trayStatusBar(
            [this] {
                auto item = std::make_unique<platform::FakeStatusItem>();
                item->setShowsHostMenu(true);
                tray_ = item.get();
                return item;
            },
            screens, [this] { ++quits_; });
        parts.makeStatusBar = [this, makeTray](const ScreenEnvironment& environment, auto entry) {
            auto bar = makeTray(environment, entry);
            bar->showPopover = [this, show = bar->showPopover] {
                ++popoverShows_;
                show();
            };
            return bar;
        };
        delegate_ = AppDelegate::make(parts, {});
        delegate_->applicationDidFinishLaunching();
    }
    ~AppDelegateRecordingTest() override {
        delegate_.reset();
        platform::Accessibility::install(previousAccessibility_);
    }

    void settle() {
        shell.dispatch.drain();
        QCoreApplication::processEvents();
    }
    // A click in the recorded window.
    void click() {
        shell.monitor().post(testing_support::clickInWindow(42));
        settle();
    }
    QAction* hostRow(const char* key) {
        for (QAction* action : tray_->hostMenu()->actions()) {
            if (action->objectName() == key) {
                return action;
            }
        }
        return nullptr;
    }
    MenuBarItemNavigation& navigation() { return *delegate_->menuCoordinator(); }
    // The tray menu's quit, then the question it shows, if any.
    QMessageBox* quitFromTheTray() {
        hostRow("context.quit")->trigger();
        settle();
        for (QWidget* widget : applicationTopLevelWindows()) {
            if (widget->objectName() == "quit.dialog" && widget->isVisible()) {
                return qobject_cast<QMessageBox*>(widget);
            }
        }
        return nullptr;
    }
    static void answer(QMessageBox* question, const char* name) {
        auto* button = question->findChild<QAbstractButton*>(QString("quit.dialog.") + name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    std::optional<int> stopSent() {
        auto stops = shell.http->requests("/extension/stop");
        if (stops.empty()) {
            return std::nullopt;
        }
        EXPECT_EQ(stops.size(), 1u);
        return nlohmann::json::parse(stops[0].body)["stepNumber"].get<int>();
    }

    testing_support::ShellEnvironment shell;
    std::shared_ptr<platform::Accessibility> previousAccessibility_;
    std::shared_ptr<testing_support::FakeRecordingCapture> capture_ =
        std::make_shared<testing_support::FakeRecordingCapture>();
    platform::FakeStatusItem* tray_ = nullptr;
    int popoverShows_ = 0;
    int quits_ = 0;
    std::shared_ptr<AppDelegate> delegate_;
};

} // namespace

// While the recording runs, "Settings…" and "Log out" are greyed in the
// tray's menu, and the desktop's actions for them show the recording's panel
// with one line instead: the recording goes on taking steps, and its own
// stop still ends it, after which the rows come back and the icon is idle.
TEST_F(AppDelegateRecordingTest, SettingsAndLogOutWaitForTheRecordingToEnd) {
    navigation().onStartRecording(testing_support::editorWindow());
    settle();
    ASSERT_TRUE(navigation().isRecording());
    click();
    EXPECT_EQ(shell.http->requests("/extension/image").size(), 1u);

    ASSERT_NE(tray_->hostMenu(), nullptr);
    for (const char* key : {"context.settings", "context.logout"}) {
        ASSERT_NE(hostRow(key), nullptr) << key;
        EXPECT_FALSE(hostRow(key)->isEnabled()) << key;
    }

    testing::internal::CaptureStdout();
    delegate_->runDockMenuRow("context.settings");
    delegate_->runDockMenuRow("context.logout");
    settle();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed,
              "Quorvane is recording: stop the recording first, then choose \"context.settings\" again.\n"
              "Quorvane is recording: stop the recording first, then choose \"context.logout\" again.\n");
    EXPECT_EQ(popoverShows_, 2);
    EXPECT_TRUE(navigation().isRecording());
    EXPECT_TRUE(shell.defaults.defaults().data("user.Profile").has_value()) << "still signed in";

    // The recording still takes steps.
    click();
    EXPECT_EQ(shell.http->requests("/extension/image").size(), 2u);

    // Its stop, from the tray's menu, ends it; then the rows and the icon follow.
    ASSERT_NE(hostRow("context.session.stop"), nullptr);
    hostRow("context.session.stop")->trigger();
    settle();
    shell.dispatch.main().advance(2s);
    settle();
    ASSERT_EQ(shell.http->requests("/extension/stop").size(), 1u);
    EXPECT_FALSE(navigation().isRecording());
    EXPECT_TRUE(navigation().route().get().is<MenuRoutes::Home>());
    for (const char* key : {"context.settings", "context.logout"}) {
        ASSERT_NE(hostRow(key), nullptr) << key;
        EXPECT_TRUE(hostRow(key)->isEnabled()) << key;
    }
    EXPECT_EQ(tray_->toolTip(), StatusBarController::toolTip(MenuIconState::idle())) << "the icon is idle";
    testing::internal::CaptureStdout();
    delegate_->runDockMenuRow("context.settings");
    settle();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(navigation().route().get().is<MenuRoutes::Settings>());
}

// Quit from the tray's menu during a recording asks first; keeping on
// records on, and "stop, send and quit" ends the recording as its own stop
// does: its steps and its stop with the final number reach the service,
// and only then does the app quit.
TEST_F(AppDelegateRecordingTest, QuitDuringARecordingAsksAndSendsTheDemoBeforeQuitting) {
    navigation().onStartRecording(testing_support::editorWindow());
    settle();
    click();

    QMessageBox* question = quitFromTheTray();
    ASSERT_NE(question, nullptr) << "quitting asks first";
    EXPECT_EQ(question->windowTitle(), "quit.recording.title");
    EXPECT_EQ(quits_, 0);
    ASSERT_NO_FATAL_FAILURE(answer(question, "keep"));
    settle();
    EXPECT_TRUE(navigation().isRecording());
    click();
    EXPECT_EQ(shell.http->requests("/extension/image").size(), 2u) << "the recording went on";

    question = quitFromTheTray();
    ASSERT_NE(question, nullptr);
    ASSERT_NO_FATAL_FAILURE(answer(question, "send"));
    settle();
    EXPECT_EQ(quits_, 0) << "the stop's delay runs first";
    EXPECT_FALSE(stopSent());
    shell.dispatch.main().advance(2s);
    settle();
    EXPECT_EQ(stopSent(), 2);
    EXPECT_EQ(quits_, 1) << "quits once the stop is through";
    EXPECT_FALSE(navigation().isRecording());

    // Nothing in flight now: quitting asks nothing.
    EXPECT_EQ(quitFromTheTray(), nullptr);
    EXPECT_EQ(quits_, 2);
}

// Quit in the seconds between the recording's stop and the stop going out
// asks too; "Quit anyway" quits at once, the stop not sent, and the steps
// still on their way counted for the quit's line.
TEST_F(AppDelegateRecordingTest, QuitBetweenTheStopAndItsEndAsksAndQuitAnywayQuitsAtOnce) {
    // The service cannot be reached: the click's step waits for the demo.
    shell.http->answer("/extension/start", platform::FakeHttpTransport::Answer::error(
                                               platform::HttpTransportError::Kind::cannotConnect));
    const int unsentBefore = UnsentSteps::shared().count();
    navigation().onStartRecording(testing_support::editorWindow());
    settle();
    click();
    hostRow("context.session.stop")->trigger();
    settle();
    ASSERT_TRUE(navigation().isRecording()) << "the stop's delay runs";

    QMessageBox* question = quitFromTheTray();
    ASSERT_NE(question, nullptr) << "quitting asks first";
    EXPECT_EQ(question->windowTitle(), "quit.sending.title");
    EXPECT_EQ(quits_, 0);
    ASSERT_NO_FATAL_FAILURE(answer(question, "quit"));
    EXPECT_EQ(quits_, 1);
    EXPECT_FALSE(stopSent());
    EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore + 1) << "the click's step is counted as not sent";
}

namespace {

// The presses of the window's buttons from now on, by the buttons' names.
class Presses {
public:
    explicit Presses(QWidget& window) {
        for (auto* button : window.findChildren<QAbstractButton*>()) {
            QObject::connect(button, &QAbstractButton::clicked, &context_,
                             [this, button] { pressed_.push_back(nameOf(button)); });
        }
    }
    const std::vector<std::string>& pressed() const { return pressed_; }

    static std::string nameOf(QWidget* widget) {
        QAccessibleInterface* accessible = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
        return accessible ? accessible->text(QAccessible::Name).toStdString() : "(nothing)";
    }

private:
    QObject context_;
    std::vector<std::string> pressed_;
};

} // namespace

// The keyboard on the screens the popover shows when the pointer opens it or
// the app brings it up or moves it on by itself. Only a screen that gives a
// control the focus as it shows has one, marked (home's record button, the
// screenshot screen's Cancel), and Return presses that one. Elsewhere Return
// and Space press nothing until Tab has marked the first control, which
// Return then presses; waiting for sign-in shows no control and takes no
// focus, also after its "Log in" was pressed by keys.
TEST_F(AppDelegateRecordingTest, KeysPressOnlyTheMarkedControlOnTheScreensThePointerOrTheAppShows) {
    shell.http->answer("/api/sidecar/auth/pkce-challenge/generate",
                       platform::FakeHttpTransport::Answer::json(
                           200, R"({"data":{"codeVerifier":"v","codeChallenge":"c"}})"));
    shell.http->answer("/api/sidecar/auth/grant",
                       platform::FakeHttpTransport::Answer::json(400, R"({"status":"pending"})"));
    QWidget* popover = nullptr;
    for (QWidget* widget : applicationTopLevelWindows()) {
        if (widget->objectName() == "menu.popover") {
            popover = widget;
        }
    }
    ASSERT_NE(popover, nullptr);
    // Another application's window, which has the focus while the popover
    // is closed.
    QWidget elsewhere;
    auto hidePopover = [&] {
        popover->hide();
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(testing_support::pumpUntil([&] { return QApplication::activeWindow() == &elsewhere; }));
    };
    auto byPointer = [&] {
        hidePopover();
        tray_->click(platform::StatusItem::Click::primary);
    };
    struct Screen {
        const char* name;
        std::function<void()> show;
        // The control that holds the focus, marked, as the screen shows.
        const char* marked;
        // The control Tab marks first, where none is.
        const char* firstByTab;
    };
    const std::vector<Screen> screens = {
        {"home, opened by the pointer", byPointer, "Record a demo", nullptr},
        {"the recording panel the app moved on to from home",
         [&] {
             byPointer();
             settle();
             navigation().onStartRecording(testing_support::editorWindow());
         },
         nullptr, "a11y.header.dashboard"},
        {"the recording panel, opened by the pointer", byPointer, nullptr, "a11y.header.dashboard"},
        {"\"Wrapping up\", shown after the tray's Stop",
         [&] {
             hidePopover();
             hostRow("context.session.stop")->trigger();
         },
         nullptr, "a11y.header.dashboard"},
        {"\"Wrapping up\", shown after \"Stop, send and quit\"",
         [&] {
             shell.dispatch.main().advance(2s);
             settle();
             hidePopover();
             navigation().onStartRecording(testing_support::editorWindow());
             settle();
             QMessageBox* question = quitFromTheTray();
             ASSERT_NE(question, nullptr);
             answer(question, "send");
         },
         nullptr, "a11y.header.dashboard"},
        {"the screenshot screen, opened by the pointer",
         [&] {
             shell.dispatch.main().advance(2s);
             settle();
             // The screen closes the popover as it comes; the user opens it
             // again during the screenshot's delay.
             navigation().onTakeScreenshot(3, "Ada");
             settle();
             byPointer();
         },
         "Cancel screenshot", nullptr},
        {"signing in, opened by the pointer",
         [&] {
             navigation().onLogout();
             byPointer();
         },
         nullptr, "landing.login.cta"},
        {"waiting for sign-in, which the app moved on to from \"Log in\"", [] {}, nullptr, nullptr},
        {"waiting for sign-in, opened by the pointer", byPointer, nullptr, nullptr},
    };
    auto press = [&](Qt::Key key) {
        QTest::keyClick(popover->windowHandle(), key);
        settle();
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        screen.show();
        settle();
        ASSERT_TRUE(popover->isVisible());
        popover->activateWindow();
        ASSERT_TRUE(testing_support::pumpUntil([&] { return QApplication::activeWindow() == popover; }));
        Presses presses(*popover);
        QWidget* focus = QApplication::focusWidget();
        if (screen.marked) {
            EXPECT_EQ(Presses::nameOf(focus), screen.marked);
            EXPECT_TRUE(ButtonKeyboardModifier::showsFocusMark(focus)) << "focused without the mark";
            press(Qt::Key_Return);
            EXPECT_EQ(presses.pressed(), std::vector<std::string>{screen.marked});
            continue;
        }
        EXPECT_TRUE(!focus || focus == popover) << "\"" << Presses::nameOf(focus) << "\" has the focus";
        press(Qt::Key_Return);
        press(Qt::Key_Space);
        EXPECT_EQ(presses.pressed(), std::vector<std::string>{}) << "pressed before Tab";
        press(Qt::Key_Tab);
        focus = QApplication::focusWidget();
        if (!screen.firstByTab) {
            EXPECT_TRUE(!focus || focus == popover) << "\"" << Presses::nameOf(focus) << "\" took the focus";
            press(Qt::Key_Return);
            press(Qt::Key_Space);
            EXPECT_EQ(presses.pressed(), std::vector<std::string>{}) << "pressed after Tab";
            continue;
        }
        EXPECT_EQ(Presses::nameOf(focus), screen.firstByTab);
        EXPECT_TRUE(ButtonKeyboardModifier::showsFocusMark(focus));
        press(Qt::Key_Return);
        EXPECT_EQ(presses.pressed(), std::vector<std::string>{screen.firstByTab});
    }
}

// "Stop, send and quit" with the stop still on its way: the popover moves on
// to home, which says the app quits once the demo is sent and offers no new
// recording, so a Return there starts nothing; the app quits once the stop
// is through.
TEST_F(AppDelegateRecordingTest, WhileTheAppWaitsToQuitHomeSaysSoAndStartsNothing) {
    navigation().onStartRecording(testing_support::editorWindow());
    settle();
    click();
    QMessageBox* question = quitFromTheTray();
    ASSERT_NE(question, nullptr);
    ASSERT_NO_FATAL_FAILURE(answer(question, "send"));
    settle();
    // The stop's delay; its request then waits on the task pool.
    shell.dispatch.main().advance(2s);
    QCoreApplication::processEvents();
    ASSERT_TRUE(navigation().route().get().is<MenuRoutes::Home>());
    ASSERT_EQ(quits_, 0);
    QWidget* popover = nullptr;
    for (QWidget* widget : applicationTopLevelWindows()) {
        if (widget->objectName() == "menu.popover") {
            popover = widget;
        }
    }
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(popover->isVisible());
    HomeView* home = nullptr;
    for (auto* view : popover->findChildren<HomeView*>()) {
        home = view->isVisible() ? view : home;
    }
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->quittingText(), "home.quitting");
    EXPECT_FALSE(home->recordButton()->isEnabled());
    EXPECT_FALSE(home->screenshotButton()->isEnabled());

    Presses presses(*popover);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        QTest::keyClick(popover->windowHandle(), key);
    }
    home->recordAction();
    shell.dispatch.main().runUntilIdle();
    EXPECT_EQ(presses.pressed(), std::vector<std::string>{});
    EXPECT_FALSE(navigation().isRecording());
    EXPECT_EQ(quits_, 0);

    settle();
    EXPECT_EQ(stopSent(), 1);
    EXPECT_EQ(quits_, 1) << "quits once the stop is through";
    EXPECT_EQ(shell.http->requests("/extension/start").size(), 1u);
}
