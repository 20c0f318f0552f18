#pragma once

#include "Services/CaptureScreen/CaptureScreenHandler/VideoStepItem.h"
#include "Services/CaptureScreen/StreamOutput/VideoQuality.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Media/AssetWriter.h"
#include "platform/Media/SampleBuffer.h"
#include "platform/Reporter/ErrorObject.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>

// Writes one video step: the frames of one stream into an H.264 MP4 file,
// then hands the finished file on as a VideoStepItem.
class StreamComposer : public std::enable_shared_from_this<StreamComposer> {
public:
    class ComposeError : public platform::CaseError {
    public:
        enum class Case {
            bufferHasNoDescription,
            videoInputNotReady,
            noDimensionFoundForFinishingCompose,
            videoInputNotFoundForFinishing,
        };
        explicit ComposeError(Case errorCase);
        Case errorCase() const { return case_; }
        std::string domain() const override { return "StreamComposer.ComposeError"; }
        long code() const override { return static_cast<long>(case_); }
        const char* what() const noexcept override { return text_.c_str(); }
        bool operator==(const ComposeError& other) const { return case_ == other.case_; }

    private:
        Case case_;
        std::string text_;
    };

    // Either the finished step or why it could not be finished.
    using FinishResult = std::variant<VideoStepItem, std::exception_ptr>;
    using FinishCompletion = std::function<void(FinishResult)>;

    // Writes into `fd`, the open, empty file at `outputURL`, which the
    // composer now owns. `dispatchQueue` is the serial queue of the stream
    // that feeds it. Throws PlatformError when the writer cannot be created.
    StreamComposer(int step, std::filesystem::path outputURL, int fd, VideoQuality quality,
                   std::shared_ptr<platform::Executor> dispatchQueue);
    virtual ~StreamComposer() = default;

    virtual void setupInput(std::shared_ptr<const platform::FormatDescription> formatHint,
                            const platform::VideoOutputSettings& outputSettings);
    // Writes the sample's picture at its time on the file's time line (its
    // presentation time less the paused time left out so far).
    virtual void append(const platform::SampleBuffer& sample);
    // The recording was paused since the last frame: the next frame written
    // follows the last one after one frame interval, and every later frame
    // keeps that shift, so the paused time is missing from the file. Nothing
    // to leave out before the first frame.
    void leaveOutPause();
    // Queued on dispatchQueue; answers exactly once, on the writer's thread
    // (on the queue when no frame ever set up the input). A step that fails
    // takes its file with it.
    virtual void finish(FinishCompletion completion);

    // Only on dispatchQueue, where the input is set up.
    bool hasVideoInput() const { return videoInput_ != nullptr; }
    int step() const { return step_; }
    VideoQuality composeQuality() const { return composeQuality_; }
    const std::filesystem::path& outputURL() const { return outputURL_; }
    // The last frame written, at its time in the file.
    const std::optional<platform::SampleBuffer>& latestSampleBuffer() const { return latestSampleBuffer_; }
    const platform::AssetWriter& assetWriter() const { return *assetWriter_; }

    // The gap a resumed frame keeps to the last one when no interval between
    // two frames has been seen yet: the stream's usual pace.
    static constexpr platform::MediaTime fallbackFrameInterval{33'333'333};

private:
    // The file time of a frame about to be written, closing a paused gap.
    platform::MediaTime fileTime(platform::MediaTime presentationTime);
    void answerFinish(const FinishCompletion& completion);
    platform::SharedData openOutputFile() const;
    // Removes the written file, only when it is still the one this composer made.
    void removeOutputFile() const;

    std::shared_ptr<platform::Executor> dispatchQueue_;
    std::unique_ptr<platform::AssetWriter> assetWriter_;
    std::shared_ptr<platform::AssetWriterInput> videoInput_;
    std::unique_ptr<platform::PixelBufferAdaptor> pixelAdapter_;
    std::optional<platform::SampleBuffer> latestSampleBuffer_;
    // The file's time line: the paused time left out so far, the last frame's
    // time and the interval before it, and whether a pause waits to be closed.
    platform::MediaTime leftOut_{0};
    std::optional<platform::MediaTime> lastFrameTime_;
    platform::MediaTime lastFrameInterval_{0};
    bool pauseToLeaveOut_ = false;
    int step_;
    std::filesystem::path outputURL_;
    VideoQuality composeQuality_;
    // The written file's identity: reading it back must find the same file.
    dev_t fileDevice_ = 0;
    ino_t fileInode_ = 0;
};
