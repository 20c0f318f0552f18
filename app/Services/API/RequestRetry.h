#pragma once

#include "platform/Clock/Clock.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>

// Tries a request again while it got no HTTP answer for a reason that may
// pass (no connection, a time-out, a failed TLS handshake, a connection that
// broke). An answer of any status, an answer too large to read, or a request
// that cannot be built is never tried again.
//
// Waits: 1, 2, 4, 8 s, then every 16 s, for as long as the next try would
// start within 120 s of the moment the first unanswered try began (so at most
// 11 tries when every try fails at once); a try still running at that point
// finishes (it may take up to its own idle time-out). The waits run as
// delayed work on the task pool: nothing sleeps, and a test's fake pool runs
// them at once.

// One outage as several requests meet it (the requests of one demo): the
// 120 s count from the first of their tries that got no answer, and any
// answer to any of them ends the outage. So a request sent behind others
// that have been failing for a while (the stop behind its steps) gives up
// with them rather than two minutes after them. Any thread.
class RetryOutage {
public:
    using Time = std::chrono::steady_clock::time_point;
    // A try that began at `tryBegan` got no answer: answers when the outage
    // began (that try's start, unless an earlier one already failed).
    Time failed(Time tryBegan);
    // A try got an answer: the service is there again.
    void answered();

private:
    std::mutex mutex_;
    std::optional<Time> began_;
};

struct RetryPolicy {
    std::chrono::milliseconds firstWait = std::chrono::seconds(1);
    std::chrono::milliseconds longestWait = std::chrono::seconds(16);
    std::chrono::milliseconds bound = std::chrono::seconds(120);
    // Measures the time spent in the tries themselves; the bound counts the
    // larger of that and the waits so far.
    const platform::Clock* clock = &platform::Clock::system();
    // Shared by the requests that meet one outage together; none: the
    // request counts on its own.
    std::shared_ptr<RetryOutage> outage;
    // False: the request's failures and answers still tell `outage`, but its
    // own 120 s count from its own first unanswered try (a step taken late
    // in an outage gets its own two minutes).
    bool boundByOutage = true;
};

// True when `error` says that no HTTP answer arrived and trying again later
// may succeed.
bool failureMayPass(const std::exception& error);

class RequestRetry {
public:
    enum class Outcome {
        done,       // the request ran to its end (an HTTP answer of any status)
        failed,     // a failure that does not pass, or the bound was reached
        abandoned,  // `abandoned` answered true before a try
    };
    // Throws on failure; runs on a task-pool thread.
    using Attempt = std::function<void()>;
    // Called exactly once, on a task-pool thread; `failure` is the last
    // try's failure for `failed`.
    using Finished = std::function<void(Outcome outcome, std::exception_ptr failure)>;

    // Starts the first try on the task pool and returns at once.
    static void start(Attempt attempt, Finished finished, std::function<bool()> abandoned = {},
                      RetryPolicy policy = RetryPolicy());

    // Reports a `failed` outcome's failure through the error logger from the
    // calling site; other outcomes report nothing.
    static void reportFailure(Outcome outcome, const std::exception_ptr& failure,
                              std::source_location site = std::source_location::current());
};
