/*
 * Tests the home menu view and its HomeViewModel on the fakes of ShellEnvironment: HTTP answers
 * for the settings load, screens and displays, event monitors, a workspace that records opened
 * links, and dispatch queues run by hand. The central path is the start of a recording:
 * permissions are checked, loading shows, the settings are fetched, and then either the
 * capture-type picker opens or the route moves to a display recording, while a failed load leaves
 * a notice under the buttons. Other tests cover the demo-sending line, keyboard shortcuts,
 * screenshot entries and links.
 */
#include "Menu/Home/HomeView.h"

#include "Logging/Logger.h"
#include "Shared/NotificationName.h"
#include "Shared/WindowLookup.h"
#include "Styles/CustomButtonStyle.h"
#include "support/ShellEnvironment.h"

#include "platform/Events/ModifierMapping.h"

#include <QAction>
#include <QLabel>

#include <gtest/gtest.h>

using platform::EventModifiers;
using platform::FakeHttpTransport;

namespace {

constexpr const char* settingsPath = "/extension/settings";

// A successful settings load: status 200 with a success body holding a workspace ID, enough for
// the start flow to go on.
FakeHttpTransport::Answer settingsAnswer() {
    nlohmann::json body = {{"status", "success"}, {"data", {{"settings", {{"workspaceId", "w-1"}}}}}};
    return FakeHttpTransport::Answer::json(200, body.dump());
}

// The failed settings loads and the line each leaves under the buttons.
struct SettingsFailure {
    const char* name;
    FakeHttpTransport::Answer answer;
    const char* notice;
};
// Each failure has its own notice key: unreachable for a connection error and settings.failed for
// status 500.
std::vector<SettingsFailure> settingsFailures() {
    return {
        {"service unreachable", FakeHttpTransport::Answer::error(platform::HttpTransportError::Kind::cannotConnect),
         "home.notice.unreachable"},
        {"status 500", FakeHttpTransport::Answer::json(500, R"({"status":"error"})"), "home.notice.settings.failed"},
    };
}

// A 1920x1080 screen at (x, 0), so screens built side by side do not overlap.
platform::Screen screenNumbered(std::int64_t number, double x) {
    return testing_support::ScopedFakeScreenCapture::screen({x, 0, 1920, 1080}, 1.0, number);
}

class HomeViewTest : public ::testing::Test {
protected:
    // Every view is built for the stored profile Ada, and each menuContentHide notification bumps
    // hides, which tests read as the popover closing.
    HomeViewTest() {
        shell.storeProfile("Ada");
        navigation = shell.makeNavigation();
        menuHides = platform::NotificationCenter::defaultCenter().addObserver(
            NotificationName::menuContentHide, [this](const platform::Notification&) { ++hides; });
    }
    std::unique_ptr<HomeView> makeView() {
        auto view = std::make_unique<HomeView>(shell.environment, std::make_shared<HomeViewModel>("Ada", 3.0));
        // The popover's width: narrower, the chips would take shorter names.
        view->setFixedWidth(400);
        view->show();
        return view;
    }
    // One display, shown by the main screen, or several screens.
    void setScreens(int count) {
        std::vector<platform::Screen> screens;
        for (int i = 0; i < count; ++i) {
            screens.push_back(screenNumbered(i + 1, i * 1920.0));
        }
        shell.screens->setScreens(screens);
        shell.screens->setMainScreenIndex(0);
        platform::ShareableContent content;
        platform::ShareableDisplay display;
        display.displayID = 1;
        display.width = 1920;
        display.height = 1080;
        content.displays.push_back(display);
        shell.screens->setContent({content, std::nullopt});
    }
    // Builds a key press from app modifiers through modifierFlags and marks it hasWindow, as the
    // shortcut tests post it to the local monitor.
    platform::Event keyDown(const std::string& key, EventModifiers modifiers) {
        auto event = platform::FakeEventMonitor::keyDown(key, platform::modifierFlags(modifiers));
        event.hasWindow = true;
        return event;
    }

    testing_support::ShellEnvironment shell;
    std::shared_ptr<MenuBarItemNavigation> navigation;
    platform::ObserverToken menuHides;
    int hides = 0;
};

// The start flow run on the fakes, with no screen widget: a log of what the
// screen, the notice line and the popover are told, in the order they hear it.
class HomeRecordingFlowTest : public HomeViewTest {
protected:
    // The log interleaves menu hide notifications, every change of the home notice (a cleared
    // notice logs as notice none) and the screen's callbacks from start.
    HomeRecordingFlowTest() {
        flowHides = platform::NotificationCenter::defaultCenter().addObserver(
            NotificationName::menuContentHide, [this](const platform::Notification&) { log.push_back("menu hide"); });
        notices = navigation->homeNotice().subscribe([this](const std::optional<HomeNotice>& notice) {
            log.push_back("notice " + (notice ? notice->key : std::string("none")));
        });
        setScreens(1);
    }
    // Starts the flow for a screen that lives while screenAlive holds.
    void start() {
        // openCaptureTypeSelection returns screenAlive; when it is false, the flow hides the menu
        // and the picker window is opened through the shell instead.
        RecordingStartScreen screen;
        screen.toggleLoading = [this] { log.push_back("toggle loading"); };
        screen.openCaptureTypeSelection = [this] {
            if (screenAlive) {
                log.push_back("screen opens picker");
            }
            return screenAlive;
        };
        model->startRecordingFlow(shell.environment, screen, site);
    }

    std::shared_ptr<HomeViewModel> model = std::make_shared<HomeViewModel>("Ada", 3.0);
    // Captured where the member is initialized, it gives a known file and line that the failure
    // test expects the report to carry.
    std::source_location site = std::source_location::current();
    bool screenAlive = true;
    std::vector<std::string> log;
    platform::ObserverToken flowHides;
    platform::ObserverToken notices;
};

} // namespace

// The picker opens for a stored window choice, or for full screen with more than one screen;
// nothing stored counts as full screen. The choice is read after the load, so a change made while
// loading decides. During the load the view shows loading, disables the source row and drops its
// record-shortcut monitor, restoring both afterwards.
TEST_F(HomeViewTest, StartFlowChoosesPickerOrDirectRecording) {
    struct Case {
        const char* name;
        std::optional<CaptureSourceSelection> stored;
        int screens;
        std::optional<CaptureSourceSelection> changedDuringLoad;
        bool picker;
    };
    const Case cases[] = {
        {"window with one screen", CaptureSourceSelection::window, 1, std::nullopt, true},
        {"full screen with two screens", CaptureSourceSelection::fullScreen, 2, std::nullopt, true},
        {"nothing stored, one screen", std::nullopt, 1, std::nullopt, false},
        {"full screen, one screen", CaptureSourceSelection::fullScreen, 1, std::nullopt, false},
        {"changed to window during the load", CaptureSourceSelection::fullScreen, 1, CaptureSourceSelection::window,
         true},
        {"changed to full screen during the load", CaptureSourceSelection::window, 1,
         CaptureSourceSelection::fullScreen, false},
    };
    shell.grantPermissions();
    shell.http->answer(settingsPath, settingsAnswer());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell.openedWindows.clear();
        hides = 0;
        navigation->route().set(MenuRoutes::home("Ada"));
        storeCaptureSourceSelection(c.stored);
        setScreens(c.screens);
        auto view = makeView();

        view->recordButton()->click();
        // Running only the main queue shows the loading state without finishing the settings load,
        // which drain then completes.
        shell.dispatch.main().runUntilIdle();
        EXPECT_TRUE(view->showLoading());
        EXPECT_FALSE(view->captureSourceRow()->isEnabled());
        EXPECT_FALSE(view->hasRecordShortcutMonitor());
        if (c.changedDuringLoad) {
            storeCaptureSourceSelection(c.changedDuringLoad);
        }
        shell.dispatch.drain();

        EXPECT_FALSE(view->showLoading());
        EXPECT_TRUE(view->hasRecordShortcutMonitor());
        // The picker opens as a separate window, closes the popover once and leaves the route on
        // home; the direct path instead enters a display recording of display 1.
        if (c.picker) {
            EXPECT_EQ(shell.openedWindows, std::vector<std::string>{WindowIdentifier::captureTypeSelection});
            EXPECT_EQ(hides, 1);
            EXPECT_TRUE(navigation->route().get().is<MenuRoutes::Home>());
        } else {
            EXPECT_TRUE(shell.openedWindows.empty());
            auto route = navigation->route().get();
            auto recording = route.as<MenuRoutes::Recording>();
            ASSERT_NE(recording, nullptr);
            ASSERT_TRUE(recording->captureType.isDisplay());
            EXPECT_EQ(recording->captureType.displayPayload()->scDisplay.displayID, 1u);
        }
    }
    EXPECT_TRUE(shell.reporter.reporter().reports().empty());
}

// For each failure: one report filed from Menu/Home/HomeView, no picker, the route still home,
// loading off, and the notice shown both in the view and in navigation's homeNotice.
TEST_F(HomeViewTest, SettingsFailureReportsOnceAbandonsTheStartAndSaysWhyUnderTheButtons) {
    shell.grantPermissions();
    setScreens(1);
    const auto cases = settingsFailures();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScopedRecordingReporter reporter;
        navigation->route().set(MenuRoutes::home("Ada"));
        shell.http->answer(settingsPath, c.answer);
        auto view = makeView();
        EXPECT_TRUE(view->noticeText().isEmpty());
        view->recordAction();
        shell.dispatch.drain();
        EXPECT_FALSE(view->showLoading());
        EXPECT_TRUE(shell.openedWindows.empty());
        EXPECT_TRUE(navigation->route().get().is<MenuRoutes::Home>());
        auto reports = reporter.reporter().reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].extras["file"], "Menu/Home/HomeView");
        EXPECT_EQ(view->noticeText().toStdString(),
                  platform::Bundle::main().localizedString(c.notice, c.notice));
        EXPECT_EQ(navigation->homeNotice().get(), std::optional<HomeNotice>(c.notice));

        // The next press clears the line; a start that goes on shows none.
        shell.http->answer(settingsPath, settingsAnswer());
        view->recordAction();
        EXPECT_TRUE(view->noticeText().isEmpty());
        shell.dispatch.drain();
        EXPECT_TRUE(view->noticeText().isEmpty());
    }
}

// From a stop until it is through or given up the home screen says the last
// demo is still being sent, with the steps to go; a give-up leaves the line
// with its count.
TEST_F(HomeViewTest, ADemoStillBeingSentShowsItsLineUntilItEndsAndAGiveUpSaysHowManyStepsWereLost) {
    auto view = makeView();
    auto text = [](const char* key) { return QString::fromStdString(platform::Bundle::main().localizedString(key, key)); };
    EXPECT_TRUE(view->sendingText().isEmpty());

    // Two reporters, each given an optional step count; nullopt takes that demo out of the line.
    auto first = navigation->demoSendingReporter();
    auto second = navigation->demoSendingReporter();
    // One step is not "steps", and two demos on their way are not "your last
    // demo".
    struct Case {
        std::optional<int> first, second;
        const char* key;
        int count;
    };
    // Both reporters active choose demos over demo, the summed steps choose step for 1 and steps
    // otherwise, and a sum of 0 drops the step part: 3 and 2 give demos.steps with count 5, while
    // 1 and 0 give demos.step with 1.
    for (const auto& c : std::vector<Case>{
             {3, std::nullopt, "home.sending.demo.steps", 3},
             {1, std::nullopt, "home.sending.demo.step", 1},
             {3, 2, "home.sending.demos.steps", 5},
             {1, 0, "home.sending.demos.step", 1},
             {0, 0, "home.sending.demos", 0},
             {0, std::nullopt, "home.sending.demo", 0},
         }) {
        first(c.first);
        second(c.second);
        EXPECT_EQ(view->sendingText(), text(c.key).replace("{count}", QString::number(c.count))) << c.key;
    }
    // After the last row one demo remains with 0 steps, read back as Sending{1, 0}; clearing that
    // reporter empties the line.
    EXPECT_EQ(navigation->demosBeingSent().get(), (MenuBarItemNavigation::Sending{1, 0}));
    first(std::nullopt);
    EXPECT_TRUE(view->sendingText().isEmpty());

    // A give-up notice fills {count} with the lost steps once the queues run.
    navigation->showHomeNotice("home.notice.demo.not.created", 3);
    shell.dispatch.drain();
    EXPECT_EQ(view->noticeText(), text("home.notice.demo.not.created").replace("{count}", "3"));
}

// No grantPermissions here: the start opens the permissions window, closes the popover and never
// requests settings.
TEST_F(HomeViewTest, MissingPermissionOpensThePermissionsWindowAndClosesThePopover) {
    auto view = makeView();
    view->recordAction();
    shell.dispatch.drain();
    EXPECT_EQ(shell.openedWindows, std::vector<std::string>{WindowIdentifier::permission});
    EXPECT_EQ(hides, 1);
    EXPECT_TRUE(shell.http->requests().empty());
    EXPECT_FALSE(view->showLoading());
}

// The stored command+shift+8 shows as Ctrl+Shift+8. Caps lock is ignored in matching, but a
// missing shift, an extra option or another key fails; every press is still passed on, and with no
// permissions granted each match opens the permissions window. The view keeps one local monitor
// only while shown.
TEST_F(HomeViewTest, RecordingShortcutMatchesKeyAndModifiersIgnoringLocks) {
    Settings::shared().setKeyboardShortcutControlSessionData(
        KeyboardShorts::action("8", EventModifiers::command | EventModifiers::shift).encode());
    auto view = makeView();
    EXPECT_EQ(view->recordShortcutText(), "Ctrl+Shift+8");
    // The chips sit centred at their own height, not over the row's height.
    auto* chips = view->recordButton()->findChild<QLabel*>("shortcut.chips");
    ASSERT_NE(chips, nullptr);
    EXPECT_LT(chips->height(), view->recordButton()->height() - 8);
    EXPECT_NEAR(chips->geometry().center().y(), view->recordButton()->rect().center().y(), 1);
    EXPECT_EQ(shell.monitor().localMonitorCount(), 1u);
    struct Case {
        const char* key;
        EventModifiers modifiers;
        bool matches;
    };
    const Case cases[] = {
        {"8", EventModifiers::command | EventModifiers::shift, true},
        {"8", EventModifiers::command | EventModifiers::shift | EventModifiers::capsLock, true},
        {"8", EventModifiers::command, false},
        {"8", EventModifiers::command | EventModifiers::shift | EventModifiers::option, false},
        {"*", EventModifiers::command | EventModifiers::shift, false},
        {"9", EventModifiers::command | EventModifiers::shift, false},
    };
    int expected = 0;
    for (const auto& c : cases) {
        auto passed = shell.monitor().post(keyDown(c.key, c.modifiers));
        EXPECT_TRUE(passed.has_value()) << "every press goes on to the application";
        expected += c.matches ? 1 : 0;
        // Without permissions each match opens the permissions window.
        EXPECT_EQ(static_cast<int>(shell.openedWindows.size()), expected) << c.key << " " << c.modifiers.rawValue;
    }
    view->hide();
    EXPECT_EQ(shell.monitor().localMonitorCount(), 0u);
    view->show();
    EXPECT_EQ(shell.monitor().localMonitorCount(), 1u);
}

// No data, an encoded notSet value and an undecodable byte all leave both chip texts empty and the
// record shortcut unmatched; the screenshot shortcut is stored and shown on its own.
TEST_F(HomeViewTest, NoShortcutStoredNoChipsAndNoMatch) {
    for (auto stored : {std::optional<platform::Data>(), std::optional(KeyboardShorts::notSet().encode()),
                        std::optional(platform::Data{'x'})}) {
        Settings::shared().setKeyboardShortcutControlSessionData(stored);
        auto view = makeView();
        EXPECT_TRUE(view->recordShortcutText().isEmpty());
        EXPECT_TRUE(view->screenshotShortcutText().isEmpty());
        EXPECT_FALSE(view->handleRecordShortcut(keyDown("8", EventModifiers::command | EventModifiers::shift)));
    }
    Settings::shared().setKeyboardShortcutHomeScreenshotData(
        KeyboardShorts::action("9", EventModifiers::command | EventModifiers::shift).encode());
    EXPECT_EQ(makeView()->screenshotShortcutText(), "Ctrl+Shift+9");
}

// The plain screenshot entry routes with delay 0 and the delayed one with the model's 3 seconds;
// the dashboard and documentation links open in the order clicked.
TEST_F(HomeViewTest, ScreenshotEntriesChoiceLinksAndPickerNotification) {
    auto view = makeView();
    EXPECT_EQ(view->delayedScreenshotAction()->text(), "Capture After 3s Delay");
    view->screenshotButton()->click();
    shell.dispatch.main().runUntilIdle();
    ASSERT_TRUE(navigation->route().get().is<MenuRoutes::Screenshot>());
    EXPECT_EQ(navigation->route().get().as<MenuRoutes::Screenshot>()->delay, 0);
    view->delayedScreenshotAction()->trigger();
    shell.dispatch.main().runUntilIdle();
    EXPECT_EQ(navigation->route().get().as<MenuRoutes::Screenshot>()->delay, 3.0);
    EXPECT_EQ(navigation->route().get().as<MenuRoutes::Screenshot>()->userName, "Ada");

    // Nothing stored reads as full screen; a click stores the window choice.
    EXPECT_TRUE(view->captureSourceButton(CaptureSourceSelection::fullScreen)->isChecked());
    view->captureSourceButton(CaptureSourceSelection::window)->click();
    EXPECT_EQ(storedCaptureSourceSelection(), CaptureSourceSelection::window);
    EXPECT_TRUE(view->captureSourceButton(CaptureSourceSelection::window)->isChecked());
    EXPECT_FALSE(view->captureSourceButton(CaptureSourceSelection::fullScreen)->isChecked());

    view->dashboardButton()->click();
    view->documentationButton()->click();
    EXPECT_EQ(shell.workspace().opened(), (std::vector<std::string>{"https://app.example", "https://docs.example/"}));
    view->settingsButton()->click();
    shell.dispatch.main().runUntilIdle();
    EXPECT_TRUE(navigation->route().get().is<MenuRoutes::Settings>());
    ASSERT_NE(view->versionLabel(), nullptr);
    EXPECT_EQ(view->versionLabel()->text(), "v1.2.3");

    // The picker's choice enters the recording route; other objects do nothing.
    platform::ShareableDisplay display;
    display.displayID = 7;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(NotificationName::captureTypeSelection, std::string("not a capture type"));
    shell.dispatch.main().runUntilIdle();
    EXPECT_TRUE(navigation->route().get().is<MenuRoutes::Settings>());
    center.post(NotificationName::captureTypeSelection, CaptureType::display(Display(display, {})));
    shell.dispatch.main().runUntilIdle();
    EXPECT_TRUE(navigation->route().get().is<MenuRoutes::Recording>());
}

// abbreviatedDelayText splits seconds into h, m and s parts and leaves out zero parts (3600 gives
// 1h), keeps 0s for zero and gives nothing for a negative delay. None of the three bundles (no
// BASE_URL, an empty one, or only a documentation URL on http) leads to an opened link.
TEST(HomeViewModelTest, DelayTextAndDashboardWithoutHost) {
    EXPECT_EQ(abbreviatedDelayText(3.0), "3s");
    EXPECT_EQ(abbreviatedDelayText(90), "1m 30s");
    EXPECT_EQ(abbreviatedDelayText(3600), "1h");
    EXPECT_EQ(abbreviatedDelayText(0), "0s");
    EXPECT_EQ(abbreviatedDelayText(-1), "");

    auto workspace = std::make_shared<platform::FakeWorkspace>();
    auto previous = platform::Workspace::install(workspace);
    for (auto info : {nlohmann::json::object(), nlohmann::json{{"BASE_URL", ""}},
                      nlohmann::json{{"DOCUMENTATION_URL", "http://docs.example/"}}}) {
        testing_support::ScopedBundle bundle(info);
        HomeViewModel model("Ada", 3.0);
        model.openDashboard();
        model.openDocumentation();
    }
    EXPECT_TRUE(workspace->opened().empty());
    platform::Workspace::install(previous);
}

// Starting logs notice none at once, as the old notice is cleared; the loading toggle comes on the
// main queue before any HTTP request, and drain makes exactly one request. The picker is asked
// before loading ends; when the screen is gone, the flow hides the menu and opens the picker
// window through the shell instead.
TEST_F(HomeRecordingFlowTest, LoadingShowsWhileTheSettingsLoadThenThePickerOrTheRecordingStarts) {
    struct Case {
        const char* name;
        CaptureSourceSelection stored;
        int screens;
        bool alive;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        // The picker opens before the loading state ends.
        {"window", CaptureSourceSelection::window, 1, true, {"screen opens picker", "toggle loading"}},
        {"full screen on two screens", CaptureSourceSelection::fullScreen, 2, true,
         {"screen opens picker", "toggle loading"}},
        {"screen gone meanwhile", CaptureSourceSelection::window, 1, false, {"menu hide", "toggle loading"}},
        {"full screen on one screen", CaptureSourceSelection::fullScreen, 1, true, {"toggle loading"}},
    };
    shell.http->answer(settingsPath, settingsAnswer());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        shell.openedWindows.clear();
        navigation->route().set(MenuRoutes::home("Ada"));
        storeCaptureSourceSelection(c.stored);
        setScreens(c.screens);
        screenAlive = c.alive;
        const auto requestsBefore = shell.http->requests().size();

        start();
        EXPECT_EQ(log, std::vector<std::string>{"notice none"});
        // The loading state shows before the load has asked anything.
        shell.dispatch.main().runUntilIdle();
        EXPECT_EQ(log, (std::vector<std::string>{"notice none", "toggle loading"}));
        EXPECT_EQ(shell.http->requests().size(), requestsBefore);

        shell.dispatch.drain();
        std::vector<std::string> expected{"notice none", "toggle loading"};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(log, expected);
        EXPECT_EQ(shell.http->requests().size(), requestsBefore + 1);
        // Rows with two after-entries are the picker rows, and only they stay off the recording
        // route.
        bool picker = c.after.size() == 2;
        EXPECT_EQ(shell.openedWindows,
                  picker && !c.alive ? std::vector<std::string>{WindowIdentifier::captureTypeSelection}
                                     : std::vector<std::string>{});
        EXPECT_EQ(navigation->route().get().is<MenuRoutes::Recording>(), !picker);
    }
    EXPECT_TRUE(shell.reporter.reporter().reports().empty());
}

// The failure's notice is set before loading is toggled off, and the one report carries the file
// and line of the site handed to startRecordingFlow rather than a place in the model's own file.
TEST_F(HomeRecordingFlowTest, FailedLoadIsReportedFromTheCallersSiteAndNamedBeforeLoadingEnds) {
    const auto cases = settingsFailures();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScopedRecordingReporter reporter;
        log.clear();
        navigation->route().set(MenuRoutes::home("Ada"));
        shell.http->answer(settingsPath, c.answer);

        start();
        shell.dispatch.drain();

        EXPECT_EQ(log, (std::vector<std::string>{"notice none", "toggle loading", std::string("notice ") + c.notice,
                                                 "toggle loading"}));
        auto reports = reporter.reporter().reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].extras["file"], reportFilePath(site.file_name()));
        EXPECT_EQ(reports[0].extras["line"], static_cast<int>(site.line()));
        EXPECT_TRUE(shell.openedWindows.empty());
        EXPECT_TRUE(navigation->route().get().is<MenuRoutes::Home>());
    }
}
