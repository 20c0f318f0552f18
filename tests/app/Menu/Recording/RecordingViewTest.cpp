/*
 * Tests the recording panel and the start countdown on fake dispatch, HTTP, defaults, screen
 * capture and platform services. Panel builds a recording of one 200 x 100 display and answers the
 * start, stop and cancel endpoints. It points the route at that recording, starts the model, then
 * shows the view and drains the queue so each test begins from a settled first state. Tests drive
 * it by clicks and by moving the fake main clock, then read the route, the requests sent and the
 * reports. Countdown does the same for CounterView and counts how often its close callback runs.
 */
#include "Menu/Recording/CounterView.h"
#include "Menu/Recording/RecordingView.h"

#include "Input/MainClickAdjuster.h"
#include "Services/CaptureScreen/CaptureScreenHandler/MainCaptureResultHandler.h"
#include "Services/Storage/ProfileResponse.h"
#include "Shared/ScreenEnvironment.h"
#include "Shared/Settings.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/SymbolView.h"
#include "support/FakeRecordingCapture.h"
#include "support/ScopedFakeScreenCapture.h"
#include "support/ScopedHttpTransport.h"
#include "support/TestEnvironment.h"
#include "support/WidgetInput.h"

#include "platform/Accessibility/FakeAccessibility.h"
#include "platform/Events/FakeEventMonitor.h"
#include "platform/Workspace/FakeWorkspace.h"

#include <QLabel>

#include <gtest/gtest.h>

using platform::FakeHttpTransport;
using Answer = FakeHttpTransport::Answer;

namespace {

// A recording panel over a recording of a 200 x 100 display on fakes, in a
// popover whose route is the recording's.
class Panel {
public:
    // The bundle gives the API and web base addresses the HTTP and navigation code read; the
    // scoped members it sits among are all built before this body runs.
    explicit Panel(bool storedProfile = true) : bundle_(nlohmann::json{{"API_URL", "api.test"}, {"BASE_URL", "web.test"}}) {
        // Each install returns the service it replaced, and the destructor puts these back in
        // reverse order.
        previousMonitor_ = platform::EventMonitor::install(monitor_);
        previousWorkspace_ = platform::Workspace::install(workspace_);
        previousAccessibility_ = platform::Accessibility::install(std::make_shared<platform::FakeAccessibility>());
        screens_->setScreens({testing_support::ScopedFakeScreenCapture::screen({0, 0, 200, 100}, 1.0, 1)});
        // The stored profile is the one whose name, "Ada", the home route later carries.
        defaults_.defaults().set("user.Profile", ProfileResponse{"user-1", "Ada", "ws-1", "ada@example.com"}.encoded());
        // Start answers 201 with a demo identifier; stop and cancel only need a 200.
        http_->answer("/extension/start", Answer::json(201, R"({"data":{"demo":{"id":"demo-1"}}})"));
        http_->answer("/extension/stop", Answer::json(200, "{}"));
        http_->answer("/extension/cancel", Answer::json(200, "{}"));
        environment.navigation = MenuBarItemNavigation::make(Settings::shared().authDataProvider());
        // The profile is removed only after the navigation has been made; tests of this case
        // expect the end of the recording to lead to sign-in.
        if (!storedProfile) {
            defaults_.defaults().remove("user.Profile");
        }
        platform::ShareableDisplay display{.displayID = 1, .width = 200, .height = 100, .frame = {0, 0, 200, 100}};
        captureType = CaptureType::display(Display(display, screens_->screens()));
        // Tests compare routeId() with captureType->id() to tell that the popover has stayed on
        // this recording.
        environment.navigation->route().set(MenuRoutes::recording(*captureType));
        model = RecordingViewModel::make(*captureType, RecordingViewModel::Components{
                                                          .captureService = capture_,
                                                          .clickAdjuster = std::make_shared<MainClickAdjuster>(),
                                                          .inputObserver = std::make_shared<UserInputObserver>(),
                                                          .captureResultHandler =
                                                              std::make_shared<MainCaptureResultHandler>(),
                                                      });
        // The popover's root starts the recording as it enters the route.
        model->startRecording();
        view = std::make_unique<RecordingView>(environment, model);
        view->resize(400, 430);
        view->show();
        // Runs the work that startRecording queued, so the single start request has gone out
        // before any test looks.
        dispatch_.drain();
    }
    // The view goes before the model it shares, and the drain runs any work they queued while the
    // fakes are still installed.
    ~Panel() {
        view.reset();
        model.reset();
        dispatch_.drain();
        platform::Accessibility::install(previousAccessibility_);
        platform::Workspace::install(previousWorkspace_);
        platform::EventMonitor::install(previousMonitor_);
    }

    // Drains after the click so the model's queued reactions are visible to the next check.
    void click(QAbstractButton* button) {
        testing_support::leftClick(button);
        dispatch_.drain();
    }
    // Turns fractional seconds into a platform::Duration (2.0 becomes two seconds), moves the fake
    // main clock and runs whatever became due.
    void advance(double seconds) {
        dispatch_.main().advance(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds)));
        dispatch_.drain();
    }
    std::string routeId() { return environment.navigation->route().get().id(); }
    // Gives nullopt whenever the current route is not a home route, so a check against "Ada" fails
    // on any other route.
    std::optional<std::string> homeName() {
        auto route = environment.navigation->route().get();
        auto home = route.as<MenuRoutes::Home>();
        return home ? std::optional(home->name) : std::nullopt;
    }
    std::vector<testing_support::RecordingReporter::Report> reports() { return reporter_.reporter().reports(); }

    // Declared first, so the fake dispatch is destroyed last and outlives every member that queues
    // work on it.
    testing_support::ScopedFakeDispatch dispatch_;
    testing_support::ScopedDefaults defaults_;
    testing_support::ScopedBundle bundle_;
    testing_support::ScopedHttpTransport http_;
    testing_support::ScopedRecordingReporter reporter_;
    testing_support::ScopedFakeScreenCapture screens_;
    std::shared_ptr<platform::FakeEventMonitor> monitor_ = std::make_shared<platform::FakeEventMonitor>();
    std::shared_ptr<platform::FakeWorkspace> workspace_ = std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<testing_support::FakeRecordingCapture> capture_ =
        std::make_shared<testing_support::FakeRecordingCapture>();
    ScreenEnvironment environment;
    std::optional<CaptureType> captureType;
    std::shared_ptr<RecordingViewModel> model;
    std::unique_ptr<RecordingView> view;

private:
    std::shared_ptr<platform::EventMonitor> previousMonitor_;
    std::shared_ptr<platform::Workspace> previousWorkspace_;
    std::shared_ptr<platform::Accessibility> previousAccessibility_;
};

// Each case builds its own Panel, so no state carries over between them.
TEST(RecordingView, ShowsEachStateOfTheModel) {
    struct Case {
        const char* name;
        std::function<void(Panel&)> enter;
        bool controls;
        std::string pauseSymbol;
        QString pauseText;
    };
    const std::vector<Case> cases = {
        {"running", [](Panel&) {}, true, "pause.fill", "Pause"},
        {"paused", [](Panel& p) { p.click(p.view->pauseButton()); }, true, "play.fill", "Resume"},
        {"resumed", [](Panel& p) { p.click(p.view->pauseButton()); p.click(p.view->pauseButton()); }, true,
         "pause.fill", "Pause"},
        {"stopping", [](Panel& p) { p.click(p.view->stopButton()); }, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel panel;
        // No step has been captured yet when the panel first shows.
        EXPECT_EQ(panel.view->stepLabel()->text(), "0");
        c.enter(panel);
        EXPECT_EQ(panel.view->controls()->isVisible(), c.controls);
        // The loading row takes the controls' place, so exactly one of the two is visible.
        EXPECT_EQ(panel.view->loadingRow()->isVisible(), !c.controls);
        // The links work in every state.
        EXPECT_TRUE(panel.view->dashboardButton()->isVisible());
        if (c.controls) {
            EXPECT_EQ(panel.view->pauseButton()->symbolView()->symbol(), c.pauseSymbol);
            EXPECT_EQ(panel.view->pauseButton()->text(), c.pauseText);
        } else {
            EXPECT_TRUE(panel.view->loadingSymbol()->isAnimating());
            EXPECT_FALSE(panel.view->loadingSymbol()->parentWidget()->isEnabled());
        }
    }
}

TEST(RecordingView, FollowsTheStepCounterInItsWordsAndShowingStartsNothing) {
    Panel panel;
    // Loads the shipped resources so the step wording comes from the real strings; declared after
    // the panel, it is restored first.
    testing_support::ScopedBundle shipped(platform::Bundle::load(platform::Bundle::defaultResourcePath()));
    // One step gives the singular wording and two the plural.
    for (auto [count, words] : {std::pair{1, "step captured"}, std::pair{2, "steps captured"}}) {
        panel.model->increaseStep();
        panel.dispatch_.drain();
        EXPECT_EQ(panel.view->stepLabel()->text().toStdString(), std::to_string(count));
        EXPECT_EQ(panel.view->stepText()->text().toStdString(), words);
    }
    // Closing and reopening the popover shows the same panel: no second start.
    panel.view->hide();
    panel.view->show();
    panel.dispatch_.drain();
    // Hiding and showing again must not send a second start.
    EXPECT_EQ(panel.http_->requests("/extension/start").size(), 1u);
}

TEST(RecordingView, StopReturnsHomeOnceTheModelHasFinished) {
    Panel panel;
    panel.click(panel.view->stopButton());
    // Right after the stop click the route is still the recording; only after two seconds of fake
    // time does it go home.
    EXPECT_EQ(panel.routeId(), panel.captureType->id());
    panel.advance(2.0);
    EXPECT_EQ(panel.homeName(), "Ada");
    EXPECT_EQ(panel.http_->requests("/extension/stop").size(), 1u);
}

TEST(RecordingView, CancelReturnsHomeAtOnce) {
    Panel panel;
    // Runs all pending work first; the click that follows is not drained, so the home check below
    // sees the route before the queued cancel runs.
    panel.dispatch_.main().runUntilIdle();
    testing_support::leftClick(panel.view->cancelButton());
    // Before the model's background cancel has run.
    EXPECT_EQ(panel.homeName(), "Ada");
    panel.dispatch_.drain();
    EXPECT_EQ(panel.http_->requests("/extension/cancel").size(), 1u);
}

TEST(RecordingView, ForwardsAHomeRouteTheModelAsksFor) {
    Panel panel;
    // A settings route from the model is not forwarded; only the home route below is.
    panel.model->navigationRoute().set(MenuRoutes::settings());
    EXPECT_EQ(panel.routeId(), panel.captureType->id());
    panel.model->navigationRoute().set(MenuRoutes::home("Grace"));
    EXPECT_EQ(panel.homeName(), "Grace");
}

TEST(RecordingView, ForwardsSignInWhenTheModelEndedWithoutAProfile) {
    Panel panel;
    panel.model->navigationRoute().set(MenuRoutes::auth());
    EXPECT_EQ(panel.routeId(), "auth");
}

// The recording has ended either way: without a profile to go home with the
// popover goes to sign-in rather than keeping a panel whose buttons do nothing.
TEST(RecordingView, WithoutAProfileReportsOnceAndGoesToSignIn) {
    // Both ways of ending are checked, each on a panel built without a stored profile.
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "cancel");
        Panel panel(false);
        if (stop) {
            panel.click(panel.view->stopButton());
            panel.advance(2.0);
        } else {
            panel.click(panel.view->cancelButton());
        }
        EXPECT_EQ(panel.routeId(), "auth");
        // The model reports its own failed start; the panel reports once.
        int fromPanel = 0;
        for (const auto& report : panel.reports()) {
            // Counts only reports whose file extra names the view; the comparison adds 1 or 0.
            fromPanel += report.extras["file"] == "Menu/Recording/RecordingView";
        }
        EXPECT_EQ(fromPanel, 1);
    }
}

// ---- the countdown ----------------------------------------------------------

struct Countdown {
    // The close callback only counts, so tests can check that closing happens exactly once; the
    // drain lets the countdown start.
    explicit Countdown(int number) {
        view = std::make_unique<CounterView>(ScreenEnvironment{}, [this] { ++closes; }, number);
        view->resize(600, 400);
        view->show();
        dispatch.drain();
    }
    void seconds(int n) {
        // Moves the fake clock by whole seconds and runs the ticks that fall due.
        dispatch.main().advance(std::chrono::seconds(n));
        dispatch.drain();
    }
    testing_support::ScopedFakeDispatch dispatch;
    std::unique_ptr<CounterView> view;
    int closes = 0;
};

// From 3 the label reads 2, then 1, and the close comes on the third second; five more seconds
// bring no second close.
TEST(CounterView, CountsDownOnceASecondAndClosesOnceAtZero) {
    Countdown countdown(3);
    EXPECT_EQ(countdown.view->numberLabel()->text(), "3");
    countdown.seconds(1);
    EXPECT_EQ(countdown.view->numberLabel()->text(), "2");
    countdown.seconds(1);
    EXPECT_EQ(countdown.view->numberLabel()->text(), "1");
    EXPECT_EQ(countdown.closes, 0);
    countdown.seconds(1);
    EXPECT_EQ(countdown.closes, 1);
    EXPECT_FALSE(countdown.view->isCounting());
    countdown.seconds(5);
    EXPECT_EQ(countdown.closes, 1);
}

TEST(CounterView, SkipClosesAtOnceAndNeverAgain) {
    Countdown countdown(3);
    countdown.seconds(1);
    testing_support::leftClick(countdown.view->skipButton());
    EXPECT_EQ(countdown.closes, 1);
    countdown.seconds(5);
    EXPECT_EQ(countdown.closes, 1);
}

// Zero and negative numbers close during construction, with no ticks afterwards.
TEST(CounterView, ANumberBelowOneClosesAtOnce) {
    for (int number : {0, -2}) {
        Countdown countdown(number);
        EXPECT_EQ(countdown.closes, 1);
        countdown.seconds(3);
        EXPECT_EQ(countdown.closes, 1);
    }
}

} // namespace
