/*
 * Test updater: a check stays pending until finish() hands over its answer, and canCheck_ stays
 * false until then.
 */
#include "platform/Updater/FakeUpdater.h"

namespace platform {

void FakeUpdater::checkForUpdates(Completion completion) {
    if (pending_) {
        return;
    }
    ++checksStarted_;
    pending_ = completion ? std::move(completion) : Completion([](const UpdateCheckResult&) {});
    canCheck_.set(false);
}

void FakeUpdater::finish(const UpdateCheckResult& result) {
    // pending_ is cleared before the call, so the completion may start the next check.
    auto completion = std::exchange(pending_, nullptr);
    canCheck_.set(true);
    if (completion) {
        completion(result);
    }
}

} // namespace platform
