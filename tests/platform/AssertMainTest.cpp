/*
 * Tests platform::assertMain. It passes on the thread that runs main-queue work, whether the queue
 * is live or faked. Anywhere else it aborts with a message naming the file and line of the call.
 * With no main queue installed it checks nothing.
 */
#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"

#include "support/MainThreadCheckTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using testing_support::onAnotherThread;

class AssertMainTest : public testing_support::MainThreadCheckTest {};

} // namespace

TEST_F(AssertMainTest, PassesOnTheThreadThatRunsMainWork) {
    platform::assertMain();  // the live main queue of the test program
    testing_support::ScopedFakeDispatch fakes;
    platform::assertMain();  // the fakes count the test's thread as the main one
    bool ran = false;
    platform::Dispatch::main().async([&] {
        platform::assertMain();
        ran = true;
    });
    // The queued block runs only when the fake main queue is drained.
    fakes.main().runUntilIdle();
    EXPECT_TRUE(ran);
}

TEST_F(AssertMainTest, FailsOffTheMainThreadNamingTheSite) {
    EXPECT_DEATH(onAnotherThread([] { platform::assertMain(); }), "AssertMainTest\\.cpp:[0-9]+: .*runs off the main thread");
    testing_support::ScopedFakeDispatch fakes;
    EXPECT_DEATH(onAnotherThread([] { platform::assertMain(); }), "runs off the main thread");
}

TEST_F(AssertMainTest, ChecksNothingWithoutAMainQueue) {
    auto previous = platform::Dispatch::install({});
    onAnotherThread([] { platform::assertMain(); });
    platform::Dispatch::install(previous);
}
