/*
 * Pairs each held press's early screenshot with the completion that comes when the press comes
 * through. take registers a shared meeting slot and returns the capture's completion. handOver
 * removes the slot and either delivers a stored result or leaves its completion for the capture to
 * call. The slot's mutex guards what the two threads share.
 */
#include "Menu/Recording/HeldPressPictures.h"

#include "platform/Dispatch/Dispatch.h"

#include <mutex>
#include <optional>
#include <utility>

struct HeldPressPictures::Picture {
    std::mutex mutex;
    // Whichever comes first waits here for the other.
    std::optional<CaptureScreenService::ScreenshotResult> result;
    CaptureScreenService::ScreenshotCompletion completion;
};

CaptureScreenService::ScreenshotCompletion HeldPressPictures::take(std::uint64_t heldPress) {
    // Zero stands for no press; at the limit, or for a press already pictured, no completion is
    // given and the caller pictures the press when it comes through.
    if (heldPress == 0 || pictures_.size() >= limit || pictures_.contains(heldPress)) {
        return nullptr;
    }
    auto picture = std::make_shared<Picture>();
    pictures_.emplace(heldPress, picture);
    return [picture](CaptureScreenService::ScreenshotResult result) {
        CaptureScreenService::ScreenshotCompletion completion;
        {
            std::lock_guard lock(picture->mutex);
            // Claiming the completion under the lock lets exactly one side deliver the picture;
            // the delivery itself runs after unlocking.
            completion = std::exchange(picture->completion, nullptr);
            if (!completion) {
                picture->result = std::move(result);
                return;
            }
        }
        completion(std::move(result));
    };
}

bool HeldPressPictures::handOver(std::uint64_t heldPress, CaptureScreenService::ScreenshotCompletion completion) {
    auto found = pictures_.find(heldPress);
    if (found == pictures_.end()) {
        return false;
    }
    // Erased before waiting, so a second handOver for the same press returns false.
    auto picture = std::move(found->second);
    pictures_.erase(found);
    std::optional<CaptureScreenService::ScreenshotResult> result;
    {
        std::lock_guard lock(picture->mutex);
        result = std::exchange(picture->result, std::nullopt);
        if (!result) {
            picture->completion = std::move(completion);
            return true;
        }
    }
    // Answered off the calling thread, as a capture answers.
    platform::Dispatch::pool().async(
        [completion = std::move(completion), result = std::move(*result)]() mutable { completion(std::move(result)); });
    return true;
}
