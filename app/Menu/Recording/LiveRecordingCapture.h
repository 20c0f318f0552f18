/*
 * Adapts RecordingCapture onto a CaptureScreenService it creates and holds, passing every call
 * straight through. Its only work of its own is converting step numbers between the interface's
 * 64-bit values and the service's int, and wrapping the video callbacks to match the service's
 * signatures.
 */
#pragma once

#include "Menu/Recording/RecordingCapture.h"

#include <memory>

// The recording's capture over the capture engine's CaptureScreenService.
class LiveRecordingCapture : public RecordingCapture {
public:
    LiveRecordingCapture() : service_(std::make_shared<CaptureScreenService>()) {}

    void captureDisplayScreenshot(const Display& display, CaptureScreenService::ScreenshotCompletion completion) override {
        service_->captureDisplayScreenshot(display, std::move(completion));
    }
    void captureWindowScreenshot(const platform::ShareableWindow& window,
                                 CaptureScreenService::ScreenshotCompletion completion) override {
        service_->captureWindowScreenshot(window, std::move(completion));
    }
    // The claim and the streaming mark both come from the service, so a second claim before a stop
    // or cancel gets none.
    std::optional<StreamClaim::Token> claimStream() override { return service_->claimStreaming(); }
    void startWindowStream(const platform::ShareableWindow& window, std::int64_t step,
                           StreamClaim::Token claim) override {
        // The step is narrowed to int for the service; numbers beyond int's range do not pass
        // through unchanged.
        service_->startWindowStream(window, static_cast<int>(step), claim);
    }
    void startDisplayStream(const Display& display, std::int64_t step, StreamClaim::Token claim) override {
        service_->startDisplayStream(display, static_cast<int>(step), claim);
    }
    void stopCapture() override { service_->stopCapture(); }
    void cancelCapture() override { service_->cancelCapture(); }
    bool isStreaming() const override { return service_->isStreaming(); }
    bool isPaused() const override { return service_->isPaused(); }
    void setPaused(bool paused) override { service_->setPaused(paused); }
    void setVideoStepCaptureFinish(VideoStepFinish finish) override {
        service_->setVideoStepCaptureFinish([finish = std::move(finish)](VideoStepItem item) { finish(item); });
    }
    void setVideoStepFinishWatch(VideoStepSignal finishing, VideoStepSignal notFinished) override {
        // The service's int step is widened to std::int64_t for the signals.
        service_->setVideoStepFinishWatch([finishing = std::move(finishing)](int step) { finishing(step); },
                                          [notFinished = std::move(notFinished)](int step) { notFinished(step); });
    }

private:
    std::shared_ptr<CaptureScreenService> service_;
};
