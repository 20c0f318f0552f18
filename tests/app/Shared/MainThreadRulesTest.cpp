#include "Input/UserInputObserver.h"
#include "Menu/Screenshot/TrackingViewModel.h"
#include "Shared/WindowLookup.h"

#include "platform/Dispatch/AssertMain.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

// Functions that may only run on the main thread check it at their entry:
// each passes on the test's thread (the main thread under the fakes) and
// ends the process when called from another thread.
TEST(MainThreadRulesTest, GuardedFunctionsFailOffTheMainThread) {
    if (!platform::mainThreadChecksEnabled()) {
        GTEST_SKIP() << "this build leaves the main-thread checks out";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing_support::ScopedFakeDispatch fakes;
    auto tracking = TrackingViewModel::make(3, nullptr);
    UserInputObserver observer;
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"findWindow", [] { findWindow(WindowIdentifier::permission); }},
        {"applicationTopLevelWindows", [] { applicationTopLevelWindows(); }},
        {"TrackingViewModel::stopTimer", [&] { tracking->stopTimer(); }},
        {"UserInputObserver::stop", [&] { observer.stop(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        EXPECT_DEATH(std::thread(c.call).join(), "runs off the main thread");
    }
}
