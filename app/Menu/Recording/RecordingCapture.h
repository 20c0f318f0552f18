#pragma once

#include "CaptureTypeSelection/CaptureType.h"
#include "Services/CaptureScreen/CaptureScreenHandler/VideoStepItem.h"
#include "Services/CaptureScreen/CaptureScreenService.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// What a recording asks of its capture service: one screenshot per click and
// one video stream at a time. The streaming and paused flags live under the
// service's own lock, so every member may be called from any thread.
class RecordingCapture {
public:
    using VideoStepFinish = std::function<void(const VideoStepItem& item)>;

    virtual ~RecordingCapture() = default;

    // The completion runs once, on a capture worker thread; answers to
    // several requests may come back in any order.
    virtual void captureDisplayScreenshot(const Display& display,
                                          CaptureScreenService::ScreenshotCompletion completion) = 0;
    virtual void captureWindowScreenshot(const platform::ShareableWindow& window,
                                         CaptureScreenService::ScreenshotCompletion completion) = 0;

    // Claims the service for a new video step: none when a step is already
    // claimed, starting or running; otherwise marks it streaming, in one hold
    // of the lock, and answers the step's own claim.
    virtual std::optional<StreamClaim::Token> claimStream() = 0;
    // Start the step's stream under its own claim (a claim that a stop or
    // cancel ended starts nothing); blocking, call them on the task pool. A
    // start that fails throws and leaves the service free again.
    virtual void startWindowStream(const platform::ShareableWindow& window, std::int64_t step,
                                   StreamClaim::Token claim) = 0;
    virtual void startDisplayStream(const Display& display, std::int64_t step, StreamClaim::Token claim) = 0;
    // Ends the running step; its finished file arrives later through the
    // video-step callback. A step stopped after its claim and before its
    // start is finished when its start comes (announced then), so whoever
    // waits for a stop's last step waits until the start has returned.
    virtual void stopCapture() = 0;
    // Ends the running step and discards it.
    virtual void cancelCapture() = 0;

    virtual bool isStreaming() const = 0;
    virtual bool isPaused() const = 0;
    virtual void setPaused(bool paused) = 0;

    // Set once, before any stream starts; called on the stream's queue.
    virtual void setVideoStepCaptureFinish(VideoStepFinish finish) = 0;
    // Set once, before any stream starts. `finishing` hears a step's number,
    // on the thread that ends the step and before that call returns, when
    // its file begins to be finished; then either the finish callback gets
    // the step or `notFinished` (any thread) gets its number, exactly once.
    using VideoStepSignal = std::function<void(std::int64_t step)>;
    virtual void setVideoStepFinishWatch(VideoStepSignal finishing, VideoStepSignal notFinished) = 0;
};
