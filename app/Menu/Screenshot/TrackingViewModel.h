#pragma once

#include "Services/CaptureScreen/CaptureScreenService.h"

#include "platform/Dispatch/Dispatch.h"
#include "platform/Observable/Published.h"
#include "platform/ScreenCapture/Screen.h"

#include <functional>
#include <memory>
#include <optional>

// The model behind one screenshot overlay: the delay count its round counter
// shows, the timer that counts it down, the capture sound, and the treatment
// of the captured region. One per overlay; made with make().
//
// Threads: resetCountDown and playCaptureSound may be called from any thread
// and do their work on the main queue; enhance runs wholly on the caller's
// thread.
class TrackingViewModel : public std::enable_shared_from_this<TrackingViewModel> {
public:
    static std::shared_ptr<TrackingViewModel> make(int countDown, std::shared_ptr<CaptureScreenService> captureService);

    // Whole seconds left before the capture.
    platform::Published<int>& countDown() { return countDown_; }
    // The overlay's count timer, stored by the overlay when its counter shows.
    std::unique_ptr<platform::RepeatingTimer>& timer();
    // Stops and clears the count timer, if any.
    void stopTimer();
    CaptureScreenService& captureService() { return *captureService_; }

    // One tick of the count through a weak reference (nothing once the model
    // is gone): counts down; at 0 or less stops the timer, queues the sound
    // and runs the completion.
    static void countDownTick(const std::weak_ptr<TrackingViewModel>& model, const std::function<void()>& completion);
    void countDownTick(const std::function<void()>& completion);
    // Sets the count on the next turn of the main queue.
    void resetCountDown(int to);
    // Plays the desktop theme's camera shutter on the main queue.
    void playCaptureSound();

    // The captured region's treatment: the enhanced image, or the capture's
    // own failure handed on unchanged. An image step that gives nothing ends
    // in the failure noEnhancedImage rather than in silence, so the overlay
    // can end the screenshot.
    using Result = CaptureScreenService::ScreenshotResult;
    static void enhance(Result result, const std::function<void(Result)>& completion);

    // The screen an overlay covers: the first of the platform's screens
    // whose number is screenNumber; none when no screen carries it.
    static std::optional<platform::Screen> overlayScreen(int screenNumber);

    class EnhanceError : public std::runtime_error {
    public:
        EnhanceError() : std::runtime_error("TrackingViewModel.EnhanceError.noEnhancedImage") {}
    };

    static constexpr const char* captureSoundEvent = "camera-shutter";

private:
    TrackingViewModel(int countDown, std::shared_ptr<CaptureScreenService> captureService);

    std::unique_ptr<platform::RepeatingTimer> timer_;
    platform::Published<int> countDown_;
    std::shared_ptr<CaptureScreenService> captureService_;
};
