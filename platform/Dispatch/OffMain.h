#pragma once

#include "platform/Dispatch/Dispatch.h"

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

// Runs blocking work on the task pool and hands its outcome back to the main
// thread, in a later turn of the main queue: `done` gets the work's result
// (nothing for work that returns nothing), `failed` the std::exception it
// threw. Exactly one of the two runs. The three are copied into the queued
// tasks, so they must be copyable and must not refer to anything that may be
// gone when they run.
//
// Only std::exception is caught: anything else thrown by the work leaves the
// pool task as it would without this helper.
template <typename Work, typename Done, typename Failed>
void runOffMain(Work work, Done done, Failed failed) {
    Dispatch::pool().async([work = std::move(work), done = std::move(done), failed = std::move(failed)]() mutable {
        using Result = std::invoke_result_t<Work&>;
        auto fail = [&failed](std::exception_ptr error) {
            Dispatch::main().async([failed = std::move(failed), error]() mutable {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& thrown) {
                    failed(thrown);
                }
            });
        };
        if constexpr (std::is_void_v<Result>) {
            try {
                work();
            } catch (const std::exception&) {
                fail(std::current_exception());
                return;
            }
            Dispatch::main().async(std::move(done));
        } else {
            std::optional<Result> result;
            try {
                result.emplace(work());
            } catch (const std::exception&) {
                fail(std::current_exception());
                return;
            }
            Dispatch::main().async([done = std::move(done), result = std::move(*result)]() mutable {
                done(std::move(result));
            });
        }
    });
}

} // namespace platform
