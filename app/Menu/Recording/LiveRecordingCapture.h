#pragma once

#include "Menu/Recording/RecordingCapture.h"

#include <memory>
#include <mutex>

// The recording's capture over the capture engine's CaptureScreenService.
class LiveRecordingCapture : public RecordingCapture {
public:
    LiveRecordingCapture();

    void captureDisplayScreenshot(const Display& display, CaptureScreenService::ScreenshotCompletion completion) override;
    void captureWindowScreenshot(const platform::ShareableWindow& window,
                                 CaptureScreenService::ScreenshotCompletion completion) override;
    bool claimStream() override;
    void startWindowStream(const platform::ShareableWindow& window, std::int64_t step) override;
    void startDisplayStream(const Display& display, std::int64_t step) override;
    void stopCapture() override;
    void cancelCapture() override;
    bool isStreaming() const override;
    bool isPaused() const override;
    void setPaused(bool paused) override;
    void setVideoStepCaptureFinish(VideoStepFinish finish) override;

private:
    std::shared_ptr<CaptureScreenService> service_;
    // Until the engine records video: the flags of the one step at a time.
    mutable std::mutex mutex_;
    bool isStreaming_ = false;
    bool isPaused_ = false;
    VideoStepFinish finish_;
};
