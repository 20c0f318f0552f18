#include "Services/API/RequestRetry.h"

#include "support/TestEnvironment.h"

#include "platform/Clock/FakeClock.h"
#include "platform/Http/HttpTransport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Kind = platform::HttpTransportError::Kind;

// Tries that each take long (a connection that times out after 50 s) use up
// the bound by themselves: the time they take counts, not only the waits.
TEST(RequestRetryTest, TheTimeSpentInSlowTriesCountsTowardsTheBound) {
    testing_support::ScopedFakeDispatch dispatch;
    platform::FakeClock clock;
    RetryPolicy policy;
    policy.clock = &clock;
    int tries = 0;
    std::optional<RequestRetry::Outcome> outcome;
    RequestRetry::start(
        [&] {
            ++tries;
            clock.advance(50s);
            throw platform::HttpTransportError(Kind::timedOut, "nothing moved");
        },
        [&](RequestRetry::Outcome o, std::exception_ptr failure) {
            outcome = o;
            EXPECT_TRUE(failure);
        },
        {}, policy);
    dispatch.drain();
    // The first try began at 0 s and failed at 50 s; the third began at
    // 100 s and failed at 150 s, past the 120 s (the waits of 1, 2 and 4 s
    // alone would allow many more tries).
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(outcome, RequestRetry::Outcome::failed);
}

TEST(RequestRetryTest, AnAbandonedRequestEndsBeforeItsNextTry) {
    testing_support::ScopedFakeDispatch dispatch;
    int tries = 0;
    std::optional<RequestRetry::Outcome> outcome;
    RequestRetry::start(
        [&] {
            ++tries;
            throw platform::HttpTransportError(Kind::cannotConnect, "refused");
        },
        [&](RequestRetry::Outcome o, std::exception_ptr) { outcome = o; }, [&] { return tries >= 2; });
    dispatch.drain();
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(outcome, RequestRetry::Outcome::abandoned);
}
