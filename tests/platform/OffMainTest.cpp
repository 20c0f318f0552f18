/*
 * Tests runOffMain with fake dispatch queues that run only when drained. The work must run on the
 * pool, never on the calling thread. Its result or thrown exception must reach the done or failed
 * callback on the main thread, and only after the work has run. Work returning nothing must call a
 * done that takes no argument.
 */
#include "platform/Dispatch/OffMain.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

TEST(RunOffMainTest, DeliversTheResultOrTheErrorOnTheMainThreadAfterTheWork) {
    struct Case {
        const char* name;
        bool throws;
        const char* expected;
    };
    const Case cases[] = {
        {"result", false, "done 42"},
        {"error", true, "failed broken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScopedFakeDispatch dispatch;
        std::vector<std::string> seen;
        // Counts as on the main thread only when the main queue is current and the pool is not.
        auto onMain = [&dispatch] { return dispatch.main().isCurrent() && !dispatch.pool().isCurrent(); };
        platform::runOffMain(
            [&, throws = c.throws] {
                seen.push_back(dispatch.pool().isCurrent() ? "work on pool" : "work elsewhere");
                if (throws) {
                    throw std::runtime_error("broken");
                }
                return 42;
            },
            [&](int value) { seen.push_back((onMain() ? "done " : "done off main ") + std::to_string(value)); },
            [&](const std::exception& error) {
                seen.push_back((onMain() ? "failed " : "failed off main ") + std::string(error.what()));
            });

        // Nothing runs on the calling thread, and the main thread hears
        // nothing before the work has run.
        EXPECT_TRUE(seen.empty());
        // Draining main first must deliver nothing, because the work has not yet run on the pool.
        dispatch.main().runUntilIdle();
        EXPECT_TRUE(seen.empty());
        dispatch.pool().runUntilIdle();
        EXPECT_EQ(seen, std::vector<std::string>{"work on pool"});
        // The second drain of main delivers the outcome the work produced, either the value or the
        // error message.
        dispatch.main().runUntilIdle();
        EXPECT_EQ(seen, (std::vector<std::string>{"work on pool", c.expected}));
    }
}

TEST(RunOffMainTest, WorkWithoutResultCallsDoneWithNothing) {
    testing_support::ScopedFakeDispatch dispatch;
    int done = 0;
    int failed = 0;
    platform::runOffMain([] {}, [&] { ++done; }, [&](const std::exception&) { ++failed; });
    // After draining, done must have run exactly once and failed not at all.
    dispatch.drain();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(failed, 0);
}
