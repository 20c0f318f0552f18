#include "CaptureTypeSelection/CaptureTypePickerViewModel.h"
#include "Input/UserInputObserver.h"
#include "Menu/Home/HomeViewModel.h"
#include "Menu/Screenshot/TrackingViewModel.h"
#include "Shared/Settings.h"
#include "Shared/WindowLookup.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Events/FakeEventMonitor.h"
#include "platform/Observable/Published.h"

#include "support/MainThreadCheckTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using testing_support::onAnotherThread;

class MainThreadRulesTest : public testing_support::MainThreadCheckTest {
protected:
    testing_support::ScopedFakeDispatch fakes;
    testing_support::ScopedDefaults defaults;
};

} // namespace

// Functions that may only run on the main thread check it at their entry:
// each passes on the test's thread (the main thread under the fakes) and
// ends the process when called from another thread.
TEST_F(MainThreadRulesTest, GuardedFunctionsFailOffTheMainThread) {
    auto tracking = TrackingViewModel::make(3, nullptr);
    UserInputObserver observer;
    auto picker = CaptureTypePickerViewModel::make();
    auto settings = Settings::make();
    auto home = std::make_shared<HomeViewModel>("Ada", HomeViewModel::standardScreenshotDelay);
    const ScreenEnvironment environment;
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"findWindow", [] { findWindow(WindowIdentifier::permission); }},
        {"applicationTopLevelWindows", [] { applicationTopLevelWindows(); }},
        {"TrackingViewModel::stopTimer", [&] { tracking->stopTimer(); }},
        {"UserInputObserver::stop", [&] { observer.stop(); }},
        // The flows start on the main thread and hand only their blocking
        // part to the pool.
        {"CaptureTypePickerViewModel::startLoadingSources", [&] { picker->startLoadingSources(); }},
        {"Settings::startLoadingRemoteSettings", [&] { settings->startLoadingRemoteSettings(); }},
        {"HomeViewModel::startRecordingFlow", [&] { home->startRecordingFlow(environment, {}); }},
        // Published values the views draw from are written on the main thread only.
        {"CaptureTypePickerViewModel::selectedDisplay", [&] { picker->selectedDisplay().set(std::nullopt); }},
        {"Settings::remoteDidLoad", [&] { settings->remoteDidLoad().set(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        EXPECT_DEATH(onAnotherThread(c.call), "runs off the main thread");
    }
}

// A monitor token removes its monitor when dropped, which must happen on the
// main thread; a spent token has nothing to remove and may go anywhere, as
// may a value whose owner writes it on a thread of its own.
TEST_F(MainThreadRulesTest, ChecksOnlyWhatTheRuleCovers) {
    platform::FakeEventMonitor monitor;
    auto live = monitor.addGlobalMonitor(platform::EventMasks::keyDown, [](const platform::Event&) {});
    auto spent = monitor.addGlobalMonitor(platform::EventMasks::keyDown, [](const platform::Event&) {});
    monitor.removeMonitor(spent);
    onAnotherThread([&] { spent.reset(); });
    platform::Published<int> ownersValue{0};
    onAnotherThread([&] { ownersValue.set(1); });
    EXPECT_EQ(ownersValue.get(), 1);

    EXPECT_DEATH(onAnotherThread([&] { live.reset(); }), "runs off the main thread");
    live.reset();
    EXPECT_EQ(monitor.globalMonitorCount(), 0u);
}
