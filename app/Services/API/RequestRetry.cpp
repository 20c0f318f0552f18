/*
 * Decides whether a failed request may be tried again, and drives the tries. RequestRetry::start
 * puts a shared RetryState on the task pool, and runTry runs one attempt. After a failure that may
 * pass, runTry schedules itself again after a doubling wait, until the time bound is spent. When a
 * RetryOutage is given, it hears of every unanswered try and every answer, so several requests can
 * share one outage start.
 */
#include "Services/API/RequestRetry.h"

#include "Logging/Logger.h"
#include "Services/API/generated/Runtime.h"

#include "platform/Dispatch/Dispatch.h"
#include "platform/Http/HttpTransport.h"

#include <algorithm>
#include <optional>

bool failureMayPass(const std::exception& error) {
    if (const auto* transport = dynamic_cast<const platform::HttpTransportError*>(&error)) {
        return transport->mayPass();
    }
    const auto* runtime = dynamic_cast<const OpenAPIRuntime::ClientRuntimeError*>(&error);
    // Only a transport failure wrapped by the generated client can pass. Encoding, URL,
    // content-type, decoding and multipart failures, as well as any ClientError, give false.
    if (!runtime || runtime->cause() != OpenAPIRuntime::ClientRuntimeError::Cause::transportFailed ||
        !runtime->underlyingError()) {
        return false;
    }
    try {
        // The wrapped error is held as an exception_ptr, so it is rethrown to learn its type.
        std::rethrow_exception(runtime->underlyingError());
    } catch (const platform::HttpTransportError& underlying) {
        return underlying.mayPass();
    } catch (...) {
        return false;
    }
}

RetryOutage::Time RetryOutage::failed(Time tryBegan) {
    std::lock_guard lock(mutex_);
    // Keeps the earliest start: if tries that began at 10 s and then at 5 s both fail, the outage
    // begins at 5 s.
    if (!began_ || tryBegan < *began_) {
        began_ = tryBegan;
    }
    return *began_;
}

void RetryOutage::answered() {
    std::lock_guard lock(mutex_);
    began_.reset();
}

namespace {

struct RetryState {
    RequestRetry::Attempt attempt;
    RequestRetry::Finished finished;
    std::function<bool()> abandoned;
    RetryPolicy policy;
    // The start of the first unanswered try. It stays empty until a try fails in a way that may
    // pass.
    std::optional<platform::Clock::SteadyTime> firstFailure;
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds nextWait{0};
};

void runTry(const std::shared_ptr<RetryState>& state) {
    if (state->abandoned && state->abandoned()) {
        state->finished(RequestRetry::Outcome::abandoned, nullptr);
        return;
    }
    const auto tryBegan = state->policy.clock->now();
    try {
        state->attempt();
    } catch (const std::exception& error) {
        auto failure = std::current_exception();
        if (!failureMayPass(error)) {
            state->finished(RequestRetry::Outcome::failed, failure);
            return;
        }
        auto now = state->policy.clock->now();
        // The first such failure sets the wait to firstWait. Later failures keep the doubled
        // value.
        if (!state->firstFailure) {
            state->firstFailure = tryBegan;
            state->nextWait = state->policy.firstWait;
        }
        // Counted from the first unanswered try's start: a try that hangs
        // until its time-out spends the outage's time too.
        auto began = *state->firstFailure;
        if (state->policy.outage) {
            auto outageBegan = state->policy.outage->failed(tryBegan);
            if (state->policy.boundByOutage) {
                began = outageBegan;
            }
        }
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(now - began);
        auto wait = state->nextWait;
        // With the default policy and tries that fail at once, the sums of the waits run 1, 3, 7,
        // 15, 31, 47, 63, 79, 95, 111. The next check, 111 + 16 = 127 > 120, ends the request as
        // failed.
        if (std::max(spent, state->waited) + wait > state->policy.bound) {
            state->finished(RequestRetry::Outcome::failed, failure);
            return;
        }
        state->waited += wait;
        // The wait doubles up to the cap: 8 s gives 16 s, and 16 s stays at 16 s.
        state->nextWait = std::min(wait * 2, state->policy.longestWait);
        // The state travels in the shared_ptr capture, which keeps it alive between tries.
        platform::Dispatch::pool().asyncAfter(wait, [state] { runTry(state); });
        return;
    } catch (...) {
        state->finished(RequestRetry::Outcome::failed, std::current_exception());
        return;
    }
    // A try that returns without throwing ends the outage for every request that shares it.
    if (state->policy.outage) {
        state->policy.outage->answered();
    }
    state->finished(RequestRetry::Outcome::done, nullptr);
}

} // namespace

void RequestRetry::start(Attempt attempt, Finished finished, std::function<bool()> abandoned, RetryPolicy policy) {
    auto state = std::make_shared<RetryState>();
    state->attempt = std::move(attempt);
    state->finished = std::move(finished);
    state->abandoned = std::move(abandoned);
    state->policy = policy;
    // The first try also runs on the pool, so start never blocks its caller.
    platform::Dispatch::pool().async([state] { runTry(state); });
}

void RequestRetry::reportFailure(Outcome outcome, const std::exception_ptr& failure, std::source_location site) {
    if (outcome != Outcome::failed || !failure) {
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        reportError(error, site);
    } catch (...) {
        // Exceptions that do not derive from std::exception are still reported, under a generic
        // message.
        reportError(std::runtime_error("unknown failure"), site);
    }
}
