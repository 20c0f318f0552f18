#include "Services/CaptureScreen/StreamOutput/StreamComposer.h"

#include "Logging/Logger.h"
#include "platform/Console/Console.h"
#include "platform/TempDir/TempDir.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

const char* describe(StreamComposer::ComposeError::Case errorCase) {
    using Case = StreamComposer::ComposeError::Case;
    switch (errorCase) {
    case Case::bufferHasNoDescription:
        return "The sample has no format description.";
    case Case::videoInputNotReady:
        return "The video input is not set up yet.";
    case Case::noDimensionFoundForFinishingCompose:
        return "The video input or its source format is missing.";
    case Case::videoInputNotFoundForFinishing:
        return "The writer never got a video input.";
    }
    return "Compose error.";
}

std::string lineText(std::source_location site = std::source_location::current()) {
    return std::to_string(site.line());
}

} // namespace

StreamComposer::ComposeError::ComposeError(Case errorCase)
    : case_(errorCase),
      text_(std::string("The operation couldn't be completed. (StreamComposer.ComposeError error ") +
            std::to_string(static_cast<int>(errorCase)) + ": " + describe(errorCase) + ")") {}

StreamComposer::StreamComposer(int step, std::filesystem::path outputURL, int fd, VideoQuality quality,
                               std::shared_ptr<platform::Executor> dispatchQueue)
    : dispatchQueue_(std::move(dispatchQueue)), step_(step), outputURL_(std::move(outputURL)), composeQuality_(quality) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "cannot inspect " + outputURL_.string());
    }
    fileDevice_ = info.st_dev;
    fileInode_ = info.st_ino;
    assetWriter_ = std::make_unique<platform::AssetWriter>(fd, outputURL_.filename().string(),
                                                           platform::FileType::mpeg4);
}

void StreamComposer::setupInput(std::shared_ptr<const platform::FormatDescription> formatHint,
                                const platform::VideoOutputSettings& outputSettings) {
    auto input = std::make_shared<platform::AssetWriterInput>(platform::MediaType::video, outputSettings,
                                                              std::move(formatHint));
    input->setExpectsMediaDataInRealTime(true);
    if (assetWriter_->canAddInput(*input)) {
        platform::printLine("Asset writer canAdd " + lineText());
        assetWriter_->addInput(input);
        pixelAdapter_ = std::make_unique<platform::PixelBufferAdaptor>(input);
    } else {
        platform::printLine("Asset writer can not Add " + lineText());
    }
    videoInput_ = std::move(input);
}

void StreamComposer::append(const platform::SampleBuffer& sample) {
    if (!videoInput_) {
        throw ComposeError(ComposeError::Case::videoInputNotReady);
    }
    if (assetWriter_->status() == platform::AssetWriter::Status::unknown) {
        // A writer that cannot start stays not ready; its finish says why.
        assetWriter_->startWriting();
        assetWriter_->startSessionAtSourceTime(sample.presentationTimeStamp() - leftOut_);
    }
    if (videoInput_->isReadyForMoreMediaData() && sample.imageBuffer()) {
        auto at = fileTime(sample.presentationTimeStamp());
        latestSampleBuffer_ = platform::SampleBuffer(sample.imageBuffer(), sample.formatDescription(), at);
        if (pixelAdapter_) {
            pixelAdapter_->appendPixelBuffer(sample.imageBuffer(), at);
        }
    }
}

void StreamComposer::leaveOutPause() {
    pauseToLeaveOut_ = lastFrameTime_.has_value();
}

platform::MediaTime StreamComposer::fileTime(platform::MediaTime presentationTime) {
    auto at = presentationTime - leftOut_;
    if (pauseToLeaveOut_ && lastFrameTime_) {
        // The stream ran on while paused (its frames were dropped): the
        // first frame after it takes the place of the first one dropped.
        auto resumeAt = *lastFrameTime_ + (lastFrameInterval_.count() > 0 ? lastFrameInterval_ : fallbackFrameInterval);
        if (at > resumeAt) {
            leftOut_ += at - resumeAt;
            at = resumeAt;
        }
    }
    pauseToLeaveOut_ = false;
    if (lastFrameTime_) {
        lastFrameInterval_ = at - *lastFrameTime_;
    }
    lastFrameTime_ = at;
    return at;
}

void StreamComposer::finish(FinishCompletion completion) {
    dispatchQueue_->async([self = shared_from_this(), completion = std::move(completion)]() mutable {
        // On the queue, after every sample queued before: whether a frame
        // ever set up the input is known only here.
        if (!self->videoInput_) {
            self->removeOutputFile();
            completion(std::make_exception_ptr(ComposeError(ComposeError::Case::videoInputNotFoundForFinishing)));
            return;
        }
        self->videoInput_->markAsFinished();
        if (self->latestSampleBuffer_) {
            self->assetWriter_->endSessionAtSourceTime(self->latestSampleBuffer_->presentationTimeStamp());
        }
        auto* writer = self->assetWriter_.get();
        writer->finishWriting([self = std::move(self), completion = std::move(completion)] {
            self->answerFinish(completion);
        });
    });
}

void StreamComposer::answerFinish(const FinishCompletion& completion) {
    if (assetWriter_->status() != platform::AssetWriter::Status::completed) {
        // Only a file whose trailer was written is a video; anything else,
        // with or without an error from the writer, is a failure.
        auto error = assetWriter_->error().value_or(
            platform::ErrorObject{"AssetWriter", -1, "The writer stopped before the file was finished.", {}});
        platform::printLine("Asset writer failed to finish writing: " + error.description);
        // A partial file is of no use and, on a full disk, would make every
        // later step fail too: it goes at once.
        removeOutputFile();
        reportError(platform::PlatformError(error));
        completion(std::make_exception_ptr(platform::PlatformError(error)));
        return;
    }
    platform::printLine("Asset writer finished writing successfully.");
    if (!videoInput_ || !videoInput_->sourceFormatHint()) {
        completion(std::make_exception_ptr(ComposeError(ComposeError::Case::noDimensionFoundForFinishingCompose)));
        return;
    }
    auto dimensions = videoInput_->sourceFormatHint()->dimensions();
    platform::SharedData data;
    try {
        data = openOutputFile();
    } catch (const std::exception& error) {
        reportError(error);
        completion(std::current_exception());
        return;
    }
    completion(VideoStepItem{std::move(data), step_, dimensions.width, dimensions.height});
}

void StreamComposer::removeOutputFile() const {
    platform::TempDir::removeOwnFile(outputURL_, fileDevice_, fileInode_);
}

platform::SharedData StreamComposer::openOutputFile() const {
    // The step goes out from the file itself, which stays open for as long as
    // the step is held: a step of hundreds of megabytes is never read into
    // memory, and removing the file (the next recording clears leftovers)
    // takes nothing away from an upload still under way.
    return platform::SharedData::openFile(outputURL_, fileDevice_, fileInode_);
}
