/*
 * Holds one overlay's countdown as a published value written on the main thread, together with the
 * repeating timer that lowers it and the capture sound. It also passes capture results through the
 * enhancement step. The overlay stores its timer through timer(), each tick arrives through the
 * static countDownTick, and stopTimer cancels and clears the timer; all of these assert that they
 * run on the main thread. resetCountDown and playCaptureSound only post their work to the main
 * queue.
 */
#include "Menu/Screenshot/TrackingViewModel.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/ScreenCapture/ScreenCapture.h"
#include "platform/Sound/Sound.h"

std::shared_ptr<TrackingViewModel> TrackingViewModel::make(int countDown,
                                                           std::shared_ptr<CaptureScreenService> captureService) {
    // The constructor is private, so every model is owned by a shared_ptr, which resetCountDown's
    // shared_from_this relies on.
    return std::shared_ptr<TrackingViewModel>(new TrackingViewModel(countDown, std::move(captureService)));
}

TrackingViewModel::TrackingViewModel(int countDown, std::shared_ptr<CaptureScreenService> captureService)
    : countDown_(countDown, platform::WrittenOn::mainThread), captureService_(std::move(captureService)) {}

std::unique_ptr<platform::RepeatingTimer>& TrackingViewModel::timer() {
    platform::assertMain();
    return timer_;
}

void TrackingViewModel::stopTimer() {
    platform::assertMain();
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
}

void TrackingViewModel::countDownTick(const std::weak_ptr<TrackingViewModel>& model,
                                      const std::function<void()>& completion) {
    if (auto strong = model.lock()) {
        strong->countDownTick(completion);
    }
}

void TrackingViewModel::countDownTick(const std::function<void()>& completion) {
    platform::assertMain();
    // With a count of 3, the ticks give 2, 1 and 0, and the third tick stops the timer, plays the
    // sound and runs the completion. A count that starts at 0 ends on its first tick, at -1.
    countDown_.set(countDown_.get() - 1);
    if (countDown_.get() <= 0) {
        stopTimer();
        playCaptureSound();
        if (completion) {
            completion();
        }
    }
}

void TrackingViewModel::resetCountDown(int to) {
    platform::Dispatch::main().async(platform::weakly(shared_from_this(), [to](TrackingViewModel& model) {
        model.countDown_.set(to);
    }));
}

void TrackingViewModel::playCaptureSound() {
    platform::Dispatch::main().async([] {
        platform::SoundPlayer::shared().playEvent(captureSoundEvent, "Screenshot taken");
    });
}

void TrackingViewModel::enhance(Result result, const std::function<void(Result)>& completion) {
    // A result without an image is handed on unchanged, together with any error it carries.
    if (!result.image) {
        completion(std::move(result));
        return;
    }
    auto enhanced = CaptureScreenService::enhancedScreenshot(*result.image);
    if (!enhanced) {
        // An image that enhancement turns into nothing becomes an EnhanceError failure, so the
        // caller still gets an answer that ends the screenshot.
        completion({std::nullopt, std::make_exception_ptr(EnhanceError())});
        return;
    }
    completion({std::move(enhanced), nullptr});
}

std::optional<platform::Screen> TrackingViewModel::overlayScreen(int screenNumber) {
    for (const auto& candidate : platform::ScreenCapture::shared().screens()) {
        // Screens whose device description has no number are skipped.
        if (candidate.deviceDescription.screenNumber && *candidate.deviceDescription.screenNumber == screenNumber) {
            return candidate;
        }
    }
    return std::nullopt;
}
