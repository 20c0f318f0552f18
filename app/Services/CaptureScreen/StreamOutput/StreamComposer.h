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
    virtual void append(const platform::SampleBuffer& sample);
    // Queued on dispatchQueue; answers exactly once, on the writer's thread
    // (on the queue when no frame ever set up the input). A step that fails
    // takes its file with it.
    virtual void finish(FinishCompletion completion);

    // Only on dispatchQueue, where the input is set up.
    bool hasVideoInput() const { return videoInput_ != nullptr; }
    int step() const { return step_; }
    VideoQuality composeQuality() const { return composeQuality_; }
    const std::filesystem::path& outputURL() const { return outputURL_; }
    const std::optional<platform::SampleBuffer>& latestSampleBuffer() const { return latestSampleBuffer_; }
    const platform::AssetWriter& assetWriter() const { return *assetWriter_; }

private:
    void answerFinish(const FinishCompletion& completion);
    platform::SharedData openOutputFile() const;
    // Removes the written file, only when it is still the one this composer made.
    void removeOutputFile() const;

    std::shared_ptr<platform::Executor> dispatchQueue_;
    std::unique_ptr<platform::AssetWriter> assetWriter_;
    std::shared_ptr<platform::AssetWriterInput> videoInput_;
    std::unique_ptr<platform::PixelBufferAdaptor> pixelAdapter_;
    std::optional<platform::SampleBuffer> latestSampleBuffer_;
    int step_;
    std::filesystem::path outputURL_;
    VideoQuality composeQuality_;
    // The written file's identity: reading it back must find the same file.
    dev_t fileDevice_ = 0;
    ino_t fileInode_ = 0;
};
