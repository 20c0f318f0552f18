#pragma once

#include "CaptureTypeSelection/CaptureType.h"
#include "Services/CaptureScreen/CaptureScreenHandler/VideoStepItem.h"
#include "Services/CaptureScreen/StreamClaim.h"
#include "Services/CaptureScreen/StreamOutput/StreamComposer.h"
#include "platform/Clock/Clock.h"
#include "platform/ScreenCapture/CaptureStream.h"

#include "platform/Imaging/Image.h"
#include "platform/Imaging/ImageFilter.h"
#include "platform/Reporter/ErrorObject.h"
#include "platform/ScreenCapture/ScreenCapture.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The capture engine's face towards the recording and the screenshot flow:
// one-shot screenshots of a display, a window or a screen region, the image
// treatment every uploaded screenshot gets, the display lookups, and video
// streams whose frames become MP4 video steps.
//
// Threads: the screenshot operations may be called from any thread; each
// completion runs exactly once, on a capture worker thread, never on the
// calling thread inside the call; completions of several requests may run in
// any order (a window is measured on the task pool before its grab is
// queued), so a caller that needs its requests' order keeps it itself. The image operations keep no state and may
// run on any thread at the same time. The stream operations may be called
// from any thread (the starts block: call them on a task); samples are handled
// on each stream's own serial queue, and a finished step reaches
// videoStepCaptureFinish on the writer's thread.
class CaptureScreenService {
public:
    class CaptureScreenError : public platform::CaseError {
    public:
        enum class Case { windowScreenShot, displayScreenShot, noDisplayImage, noWindowImage, noMatchingDisplay };

        explicit CaptureScreenError(Case value);
        static CaptureScreenError windowScreenShot(platform::ErrorObject error);
        static CaptureScreenError displayScreenShot(platform::ErrorObject error);

        Case value() const { return case_; }
        // The platform's error of windowScreenShot and displayScreenShot.
        const std::optional<platform::ErrorObject>& platformError() const { return platformError_; }

        std::string domain() const override { return "CaptureScreenService.CaptureScreenError"; }
        long code() const override { return static_cast<long>(case_); }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        Case case_;
        std::optional<platform::ErrorObject> platformError_;
        std::string description_;
    };

    // A screenshot's answer: the image, or the error (rethrow it to read it).
    struct ScreenshotResult {
        std::optional<platform::Image> image;
        std::exception_ptr error;
    };
    using ScreenshotCompletion = std::function<void(ScreenshotResult)>;

    // What the stream half works with; tests replace the clock, the streams
    // and the folder of the video files.
    struct StreamEnvironment {
        std::shared_ptr<platform::Clock> clock;               // null: the system clock
        std::shared_ptr<platform::CaptureStreams> streams;    // null: CaptureStreams::shared() at each start
        std::optional<std::filesystem::path> videoDirectory;  // none: TempDir::forUser()
    };

    CaptureScreenService();
    explicit CaptureScreenService(StreamEnvironment environment);
    virtual ~CaptureScreenService();
    CaptureScreenService(const CaptureScreenService&) = delete;
    CaptureScreenService& operator=(const CaptureScreenService&) = delete;

    // A window at its on-screen size times max(main screen scale, 2).
    void captureWindowScreenshot(const platform::ShareableWindow& window, ScreenshotCompletion completion);
    // A whole display at its size in points times its screen's whole scale.
    void captureDisplayScreenshot(const Display& display, ScreenshotCompletion completion);
    // The selected part of a screen (points, from the screen's top left),
    // given the answer of a shareable-content request.
    void captureScreenRegion(const platform::ShareableContentAnswer& content, const platform::Rect& selection,
                             const platform::Screen& screen, ScreenshotCompletion completion);

    // The display the screen shows: the first whose screen has the same number
    // (two missing numbers count as the same); none when none matches.
    static std::optional<platform::ShareableDisplay> scDisplay(const std::vector<platform::ShareableDisplay>& displays,
                                                                const platform::Screen& screen);
    // The first display whose identifier text is the display's.
    static std::optional<platform::ShareableDisplay> matchingSCDisplay(
        const std::vector<platform::ShareableDisplay>& displays, const Display& display);

    // Output sizes in pixels.
    static platform::Size windowCaptureSize(const platform::ShareableWindow& window);
    static platform::Size displayCaptureSize(const platform::ShareableDisplay& display);
    static platform::Size regionCaptureSize(const platform::ShareableDisplay& display, const platform::Rect& selection);

    // The redraw without smoothing; none when it cannot be made.
    static std::optional<platform::Image> nsImage(const platform::Image& image);
    // The four filters in order; a step without output is skipped.
    static platform::FilterImage enhanceImage(const platform::FilterImage& image);
    // One filter step: the image and the parameters set on the filter, its output.
    static std::optional<platform::FilterImage> applyFilter(const platform::FilterImage& image,
                                                            platform::ImageFilter& filter,
                                                            const std::map<std::string, platform::ImageFilter::Value>& parameters);
    // Makes ahead, off the calling thread, what a first screenshot would
    // otherwise make on the click's path: the capture's shared memory, the
    // filters' tables, the PNG compressor. The live service does it when it
    // is made, that is when a recording or a screenshot flow starts.
    static void prepareScreenshots();
    // What every caller does with a screenshot before encoding it: redraw,
    // filter and render. None when any step gives no image, so a blank picture
    // is never passed on.
    static std::optional<platform::Image> enhancedScreenshot(const platform::Image& captured);

    // ---- video streams ----

    // Sets up and starts a stream of the window (or the display) for the
    // step, under the step's claim, and waits until it runs. Without a claim
    // the start claims the service itself and starts nothing when it is held.
    // A claim that no longer holds the service (a stop or cancel came after
    // it) starts nothing. Throws when the stream cannot be set up or started,
    // and when no capture display matches the display; the service is free
    // again then. A stop or cancel that comes while the start is pending wins:
    // the new stream is stopped at once.
    void startWindowStream(const platform::ShareableWindow& window, int step,
                           std::optional<StreamClaim::Token> claim = std::nullopt);
    void startDisplayStream(const Display& display, int step, std::optional<StreamClaim::Token> claim = std::nullopt);
    // Stops the stream and finishes the current step's file; the finished
    // step reaches videoStepCaptureFinish later, on the writer's thread. A
    // stream that stops by itself ends its step the same way.
    void stopCapture();
    // Stops the stream and drops the current step unfinished.
    void cancelCapture();
    // Prints a failure; hands a finished step to the callback.
    static void handleComposeResult(StreamComposer::FinishResult result,
                                    const std::function<void(VideoStepItem)>& videoStepCaptureFinish);

    // The flags the recording reads and writes, each under the service's lock.
    // True from a step's claim until its stop, its cancel, its failed start
    // or the end of its stream.
    bool isStreaming() const;
    // Claims the free service for a new video step, in one hold of the lock,
    // and answers the step's own token; none when a step already holds it.
    std::optional<StreamClaim::Token> claimStreaming();
    bool isPaused() const;
    void setPaused(bool paused);
    bool hasVideoWriter() const;
    // Set once, before any stream starts.
    void setVideoStepCaptureFinish(std::function<void(VideoStepItem)> callback);
    // Set once, before any stream starts, so that whoever waits for a step's
    // file can tell a step still being finished from one that will never
    // come. `finishing` hears a step's number when its file begins to be
    // finished, on the thread that ends the step and under the service's lock
    // (it must only take note). Exactly one answer follows for that step: the
    // finished step through videoStepCaptureFinish, or its number through
    // `notFinished` (any thread) when the finish failed, produced nothing,
    // found no callback, or was dropped unanswered.
    void setVideoStepFinishWatch(std::function<void(int step)> finishing, std::function<void(int step)> notFinished);

    // Longest time a video step records, from its first frame (seconds).
    static constexpr double maximumStreamInterval = 180.0;

private:
    struct StreamCore;
    std::shared_ptr<StreamCore> core_;
    // The encoder's set-up made ahead (the live service's); the service
    // waits for it when it goes.
    std::jthread encoderPreparation_;
};
