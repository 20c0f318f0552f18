/*
 * Implements the recording capture with screenshots forwarded to a CaptureScreenService and video
 * streams reduced to a streaming flag: claimStream sets it, each start clears it and throws, and
 * stop and cancel clear it. One mutex guards the streaming flag, the paused flag and the stored
 * finish callback.
 */
#include "Menu/Recording/LiveRecordingCapture.h"

#include <stdexcept>

LiveRecordingCapture::LiveRecordingCapture() : service_(std::make_shared<CaptureScreenService>()) {}

void LiveRecordingCapture::captureDisplayScreenshot(const Display& display,
                                                    CaptureScreenService::ScreenshotCompletion completion) {
    service_->captureDisplayScreenshot(display, std::move(completion));
}

void LiveRecordingCapture::captureWindowScreenshot(const platform::ShareableWindow& window,
                                                   CaptureScreenService::ScreenshotCompletion completion) {
    service_->captureWindowScreenshot(window, std::move(completion));
}

bool LiveRecordingCapture::claimStream() {
    std::lock_guard lock(mutex_);
    // Check and set happen in one hold of the lock, so of two concurrent claims only one gets
    // true.
    if (isStreaming_) {
        return false;
    }
    isStreaming_ = true;
    return true;
}

void LiveRecordingCapture::startWindowStream(const platform::ShareableWindow&, std::int64_t) {
    {
        // The flag is cleared before the throw, so after a failed start the next claim can
        // succeed.
        std::lock_guard lock(mutex_);
        isStreaming_ = false;
    }
    throw std::runtime_error("video steps are not available");
}

void LiveRecordingCapture::startDisplayStream(const Display&, std::int64_t) {
    {
        std::lock_guard lock(mutex_);
        isStreaming_ = false;
    }
    throw std::runtime_error("video steps are not available");
}

void LiveRecordingCapture::stopCapture() {
    std::lock_guard lock(mutex_);
    isStreaming_ = false;
}

void LiveRecordingCapture::cancelCapture() {
    std::lock_guard lock(mutex_);
    isStreaming_ = false;
}

bool LiveRecordingCapture::isStreaming() const {
    std::lock_guard lock(mutex_);
    return isStreaming_;
}

// Reports only the flag setPaused stored; pausing changes nothing else here.
bool LiveRecordingCapture::isPaused() const {
    std::lock_guard lock(mutex_);
    return isPaused_;
}

void LiveRecordingCapture::setPaused(bool paused) {
    std::lock_guard lock(mutex_);
    isPaused_ = paused;
}

void LiveRecordingCapture::setVideoStepCaptureFinish(VideoStepFinish finish) {
    std::lock_guard lock(mutex_);
    finish_ = std::move(finish);
}
