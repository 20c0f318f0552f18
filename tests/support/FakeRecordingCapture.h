#pragma once

#include "Menu/Recording/RecordingCapture.h"

#include "platform/Dispatch/Dispatch.h"

#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <stdexcept>
#include <vector>

namespace testing_support {

// A recording's capture for tests: screenshots answer on the task pool with
// the scripted image (or error), streams start at once (or fail when told
// to), and a stopped stream hands its step to the video callback on the
// task pool, as a finished file would (announcing its finish first). A step
// stopped between its claim and its start is finished when its start comes,
// as the live service makes its one-frame clip then. A start told to fail
// fails first, as the live service's lookup of what to record does, and
// answers its step as not finished, as the live service does, also when
// the step was stopped before it (a cancelled one is not answered).
class FakeRecordingCapture : public RecordingCapture {
public:
    std::optional<platform::Image> screenshot = platform::Image(200, 100);
    std::exception_ptr screenshotError;
    bool failNextStart = false;
    // Finished files wait for answerHeldFinishes() instead of arriving.
    bool holdFinishes = false;
    // Screenshot requests wait for answerHeldScreenshot() instead of being
    // answered.
    bool holdScreenshots = false;

    void captureDisplayScreenshot(const Display&, CaptureScreenService::ScreenshotCompletion completion) override {
        answer(std::move(completion));
    }
    void captureWindowScreenshot(const platform::ShareableWindow&,
                                 CaptureScreenService::ScreenshotCompletion completion) override {
        answer(std::move(completion));
    }
    std::optional<StreamClaim::Token> claimStream() override {
        std::lock_guard lock(mutex_);
        return claim_.claim();
    }
    void startWindowStream(const platform::ShareableWindow&, std::int64_t step, StreamClaim::Token claim) override {
        start(step, claim);
    }
    void startDisplayStream(const Display&, std::int64_t step, StreamClaim::Token claim) override {
        start(step, claim);
    }
    void stopCapture() override {
        std::optional<std::int64_t> finished;
        {
            std::lock_guard lock(mutex_);
            if (auto holder = claim_.holder(); holder && !runningStep_) {
                stoppedBeforeStart_.insert(*holder);
            }
            claim_.release();
            finished = std::exchange(runningStep_, std::nullopt);
        }
        if (finished) {
            finishStep(*finished);
        }
    }
    // Answers the finishes held back: each step handed on, or its finish
    // failed.
    void answerHeldFinishes(bool finished) {
        std::vector<std::int64_t> steps;
        VideoStepFinish finish;
        VideoStepSignal notFinished;
        {
            std::lock_guard lock(mutex_);
            steps = std::exchange(heldFinishes_, {});
            finish = finish_;
            notFinished = notFinished_;
        }
        for (auto step : steps) {
            if (finished) {
                finish(VideoStepItem{{'m', 'p', '4'}, step, 200, 100});
            } else {
                notFinished(step);
            }
        }
    }
    // Answers the held screenshot request of that index (in request order)
    // on the task pool, with the image or, without one, a failure.
    void answerHeldScreenshot(std::size_t index, std::optional<platform::Image> image) {
        CaptureScreenService::ScreenshotCompletion completion;
        {
            std::lock_guard lock(mutex_);
            completion = std::exchange(heldScreenshots_.at(index), nullptr);
        }
        CaptureScreenService::ScreenshotResult result;
        if (image) {
            result.image = std::move(image);
        } else {
            result.error = std::make_exception_ptr(
                CaptureScreenService::CaptureScreenError(CaptureScreenService::CaptureScreenError::Case::noWindowImage));
        }
        platform::Dispatch::pool().async([completion = std::move(completion), result] { completion(result); });
    }
    void cancelCapture() override {
        std::lock_guard lock(mutex_);
        claim_.release();
        runningStep_.reset();
        ++cancels_;
    }
    bool isStreaming() const override {
        std::lock_guard lock(mutex_);
        return claim_.isHeld();
    }
    bool isPaused() const override {
        std::lock_guard lock(mutex_);
        return paused_;
    }
    void setPaused(bool paused) override {
        std::lock_guard lock(mutex_);
        paused_ = paused;
    }
    void setVideoStepCaptureFinish(VideoStepFinish finish) override {
        std::lock_guard lock(mutex_);
        finish_ = std::move(finish);
    }
    void setVideoStepFinishWatch(VideoStepSignal finishing, VideoStepSignal notFinished) override {
        std::lock_guard lock(mutex_);
        finishing_ = std::move(finishing);
        notFinished_ = std::move(notFinished);
    }

    std::vector<std::int64_t> startedSteps() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    int cancels() const {
        std::lock_guard lock(mutex_);
        return cancels_;
    }

private:
    void answer(CaptureScreenService::ScreenshotCompletion completion) {
        if (holdScreenshots) {
            std::lock_guard lock(mutex_);
            heldScreenshots_.push_back(std::move(completion));
            return;
        }
        CaptureScreenService::ScreenshotResult result;
        if (screenshotError) {
            result.error = screenshotError;
        } else {
            result.image = screenshot;
        }
        platform::Dispatch::pool().async([completion = std::move(completion), result] { completion(result); });
    }
    void finishStep(std::int64_t step) {
        VideoStepFinish finish;
        VideoStepSignal finishing;
        {
            std::lock_guard lock(mutex_);
            finish = finish_;
            finishing = finishing_;
        }
        if (finishing) {
            finishing(step);
        }
        std::lock_guard lock(mutex_);
        if (holdFinishes) {
            heldFinishes_.push_back(step);
        } else if (finish) {
            platform::Dispatch::pool().async([finish, step] { finish(VideoStepItem{{'m', 'p', '4'}, step, 200, 100}); });
        }
    }
    void start(std::int64_t step, StreamClaim::Token claim) {
        std::unique_lock lock(mutex_);
        if (std::exchange(failNextStart, false)) {
            bool answers = claim_.release(claim) || stoppedBeforeStart_.erase(claim) > 0;
            auto notFinished = notFinished_;
            lock.unlock();
            if (answers && notFinished) {
                notFinished(step);
            }
            throw std::runtime_error("stream did not start");
        }
        if (stoppedBeforeStart_.erase(claim) > 0) {
            lock.unlock();
            finishStep(step);
            return;
        }
        if (!claim_.holds(claim)) {
            return;
        }
        started_.push_back(step);
        runningStep_ = step;
    }

    mutable std::mutex mutex_;
    StreamClaim claim_;
    std::set<StreamClaim::Token> stoppedBeforeStart_;
    bool paused_ = false;
    std::optional<std::int64_t> runningStep_;
    std::vector<std::int64_t> started_;
    int cancels_ = 0;
    VideoStepFinish finish_;
    VideoStepSignal finishing_;
    VideoStepSignal notFinished_;
    std::vector<std::int64_t> heldFinishes_;
    std::vector<CaptureScreenService::ScreenshotCompletion> heldScreenshots_;
};

} // namespace testing_support
