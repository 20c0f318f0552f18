/*
 * Checks that PermissionView's re-check timer starts and stops with the window's control-active
 * state, that ticks re-check Accessibility until both permissions are granted, that each grant
 * button asks for its own permission, and that submit closes the window in a later turn. Time is
 * driven by the fixture's fake dispatch: ticksInOneSecond advances the main queue by one second,
 * drains it, and counts the tick lines captured from stdout. The fixture's defaults and recording
 * reporter let the submit test store or remove the profile and count reports around the click.
 */
#include "Permission/PermissionView.h"
#include "Styles/CustomButtonStyle.h"
#include "support/ScreenTestEnvironment.h"
#include "support/TestEnvironment.h"
#include "support/WidgetTestIncludes.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using State = PermissionView::ControlActiveState;

namespace {

// Searches for the line followed by a newline and resumes just past each match, so matches never
// overlap. For example, "a\na\nab\n" with line "a" gives 2, and empty output gives 0.
int countLines(const std::string& output, const std::string& line) {
    int count = 0;
    for (std::size_t at = 0; (at = output.find(line + "\n", at)) != std::string::npos; at += line.size() + 1) {
        ++count;
    }
    return count;
}

class PermissionViewTest : public ::testing::Test {
protected:
    // Shows the view as the content of the permissions window.
    static PermissionView* hostInPermissionWindow(QWidget& window, testing_support::ScreenTestEnvironment& host) {
        window.setObjectName("permission.window.id");
        // The layout is installed on window and addWidget reparents the view to it, so both are
        // destroyed with the caller's window and the returned pointer lives only as long as that
        // window.
        auto* layout = new QVBoxLayout(&window);
        auto* view = new PermissionView(host.environment);
        layout->addWidget(view);
        // Shown only after the view has joined the layout, so the view first sees the state of the
        // window it sits in.
        window.show();
        return view;
    }

    // How many ticks the next second brings (each running timer prints once).
    int ticksInOneSecond() {
        // Capture starts before the advance so that every line printed by timers firing during the
        // second, or by work the drain runs, is counted.
        testing::internal::CaptureStdout();
        dispatch.main().advance(1s);
        dispatch.drain();
        return countLines(testing::internal::GetCapturedStdout(), "tick - permission timer");
    }

    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedDefaults defaults;
    testing_support::ScopedRecordingReporter recording;
};

} // namespace

// The timer follows changes of the window's state, and exactly one runs
// while the window is key or the application active.
TEST_F(PermissionViewTest, TimerFollowsTheControlActiveState) {
    // The states are fed to the view in order; running is the expected timer state after the last
    // of them.
    struct Case {
        const char* name;
        std::vector<State> states;
        bool running;
    };
    for (const auto& c : {
             Case{"first state key", {State::key}, true},
             Case{"first state active", {State::active}, true},
             Case{"first state inactive", {State::inactive}, false},
             Case{"key, active, key again", {State::key, State::active, State::key}, true},
             Case{"key, then inactive", {State::key, State::inactive}, false},
             Case{"inactive, then active", {State::key, State::inactive, State::active}, true},
             Case{"the same state twice", {State::key, State::key}, true},
         }) {
        SCOPED_TRACE(c.name);
        // A fresh environment and view for each case, so a timer left over from one case cannot
        // add ticks to the next.
        testing_support::ScreenTestEnvironment host(false, false);
        PermissionView view(host.environment);
        for (auto state : c.states) {
            view.controlActiveStateChanged(state);
        }
        EXPECT_EQ(view.timerRunning(), c.running);
        // Two seconds in a row must each give the same count: a timer that fires once and stops,
        // or two timers running at once, fails one of these.
        EXPECT_EQ(ticksInOneSecond(), c.running ? 1 : 0);
        EXPECT_EQ(ticksInOneSecond(), c.running ? 1 : 0);
    }
}

// Every tick re-checks Accessibility until both are granted; then the first
// tick prints its line and ends the timer.
TEST_F(PermissionViewTest, TicksRecheckUntilBothAreGranted) {
    testing_support::ScreenTestEnvironment host(true, false);
    PermissionView view(host.environment);
    view.controlActiveStateChanged(State::key);
    // The baseline is read after the state change, so any check made while starting the timer is
    // not counted; the two ticks must then add exactly 2.
    int checks = host.probe->accessibilityChecks;
    EXPECT_EQ(ticksInOneSecond(), 1);
    EXPECT_EQ(ticksInOneSecond(), 1);
    EXPECT_EQ(host.probe->accessibilityChecks, checks + 2);
    EXPECT_TRUE(view.grantButton(Permission::screenCapture)->isVisibleTo(&view));
    EXPECT_FALSE(view.submitButton()->isEnabled());
    EXPECT_EQ(view.submitButton()->opacity(), 0.5);

    // Setting the flag updates the view at once, with no drain: the mark shows and submit becomes
    // enabled at full opacity.
    host.environment.permissionManager->isCaptureScreenTrusted().set(true);
    EXPECT_TRUE(view.grantedMark(Permission::screenCapture)->isVisibleTo(&view));
    EXPECT_TRUE(view.submitButton()->isEnabled());
    EXPECT_EQ(view.submitButton()->opacity(), 1.0);
    checks = host.probe->accessibilityChecks;
    // With both permissions granted, this tick is the last one: it prints once and stops the
    // timer, so the following second brings no tick and no further Accessibility check.
    EXPECT_EQ(ticksInOneSecond(), 1);
    EXPECT_FALSE(view.timerRunning());
    EXPECT_EQ(ticksInOneSecond(), 0);
    EXPECT_EQ(host.probe->accessibilityChecks, checks);
}

// The state the window is first shown with counts: a window that opens as
// the active one re-checks at once.
TEST_F(PermissionViewTest, AWindowShownActiveStartsItsTimer) {
    testing_support::ScreenTestEnvironment host(false, false);
    QWidget window;
    auto* view = hostInPermissionWindow(window, host);
    window.activateWindow();
    // Activation comes from the window system, so the test waits for it before reading the view's
    // state.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(view->currentControlActiveState(), State::key);
    EXPECT_TRUE(view->timerRunning());
    EXPECT_EQ(ticksInOneSecond(), 1);
    window.hide();
    EXPECT_FALSE(view->timerRunning());
}

TEST_F(PermissionViewTest, GrantAsksForThatPermission) {
    testing_support::ScreenTestEnvironment host(false, false);
    PermissionView view(host.environment);
    view.show();
    QTest::mouseClick(view.grantButton(Permission::accessibility), Qt::LeftButton);
    // The grant request runs as queued work, so the counters and marks are read only after
    // draining.
    dispatch.drain();
    EXPECT_EQ(host.probe->accessibilityRequests, 1);
    EXPECT_TRUE(view.grantedMark(Permission::accessibility)->isVisible());
    EXPECT_FALSE(view.grantButton(Permission::accessibility)->isVisible());
    QTest::mouseClick(view.grantButton(Permission::screenCapture), Qt::LeftButton);
    dispatch.drain();
    EXPECT_EQ(host.probe->screenCaptureProbes, 1);
    EXPECT_TRUE(view.grantedMark(Permission::screenCapture)->isVisible());
    view.hide();
}

// Submit closes the window in a later turn and goes home with the stored
// profile; without one it reports and leaves the route alone. It cannot be
// pressed while a permission is missing.
TEST_F(PermissionViewTest, SubmitClosesTheWindowAndGoesHome) {
    for (bool profile : {true, false}) {
        SCOPED_TRACE(profile ? "with a profile" : "without a profile");
        // Removed at the start of every pass, so the profile stored by the first pass does not
        // leak into the second.
        defaults.defaults().remove("user.Profile");
        testing_support::ScreenTestEnvironment host(true, false);
        dispatch.drain();
        if (profile) {
            defaults.defaults().set("user.Profile", testing_support::profileBytes("Ada"));
        }
        // Read after the host is built and drained, so only reports caused by the submit clicks
        // are counted.
        auto reportsBefore = recording.reporter().reports().size();
        QWidget window;
        auto* view = hostInPermissionWindow(window, host);

        // While a permission is missing the click does nothing: the window stays visible even
        // after draining.
        QTest::mouseClick(view->submitButton(), Qt::LeftButton);
        dispatch.drain();
        EXPECT_TRUE(window.isVisible());

        host.environment.permissionManager->isCaptureScreenTrusted().set(true);
        QTest::mouseClick(view->submitButton(), Qt::LeftButton);
        EXPECT_TRUE(window.isVisible());  // not inside the click
        dispatch.drain();
        // The close was queued by the click and runs only in the drain.
        EXPECT_FALSE(window.isVisible());
        if (profile) {
            EXPECT_EQ(host.homeName(), "Ada");
            EXPECT_EQ(recording.reporter().reports().size(), reportsBefore);
        } else {
            EXPECT_TRUE(host.route().is<MenuRoutes::Auth>());
            ASSERT_EQ(recording.reporter().reports().size(), reportsBefore + 1);
            EXPECT_EQ(recording.reporter().reports().back().extras["file"], "Permission/PermissionView");
        }
    }
}
