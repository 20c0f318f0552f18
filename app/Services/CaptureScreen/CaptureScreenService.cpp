#include "Services/CaptureScreen/CaptureScreenService.StreamCore.h"

#include "Logging/Logger.h"
#include "platform/Console/Console.h"

#include <ctime>
#include <stdexcept>
#include <source_location>
#include <sys/stat.h>
#include <utility>

// The service's errors and the video steps its streams feed: a step's file
// made of its stream's frames, and the step's end and finish. The report
// sites of the stream half are here. Starting and stopping the streams and
// the hand-off of their frames live in CaptureScreenService.Streams.cpp, the
// state both share in CaptureScreenService.StreamCore.h; screenshots and image
// treatment beside them (CaptureScreenService.Screenshots.cpp,
// CaptureScreenService.ImageTreatment.cpp).

namespace {

using Case = CaptureScreenService::CaptureScreenError::Case;

std::string describeCase(Case value) {
    switch (value) {
    case Case::windowScreenShot:
        return "windowScreenShot";
    case Case::displayScreenShot:
        return "displayScreenShot";
    case Case::noDisplayImage:
        return "noDisplayImage";
    case Case::noWindowImage:
        return "noWindowImage";
    case Case::noMatchingDisplay:
        return "noMatchingDisplay";
    }
    return {};
}

} // namespace

CaptureScreenService::CaptureScreenError::CaptureScreenError(Case value)
    : case_(value), description_("CaptureScreenService.CaptureScreenError." + describeCase(value)) {}

CaptureScreenService::CaptureScreenError CaptureScreenService::CaptureScreenError::windowScreenShot(platform::ErrorObject error) {
    CaptureScreenError result(Case::windowScreenShot);
    result.description_ += ": " + error.description;
    result.platformError_ = std::move(error);
    return result;
}

CaptureScreenService::CaptureScreenError CaptureScreenService::CaptureScreenError::displayScreenShot(platform::ErrorObject error) {
    CaptureScreenError result(Case::displayScreenShot);
    result.description_ += ": " + error.description;
    result.platformError_ = std::move(error);
    return result;
}

// ---- video steps ----------------------------------------------------------

namespace {

// "<line> <file>" of the calling site, as the diagnostic lines carry them.
std::string site(std::source_location where = std::source_location::current()) {
    return std::to_string(where.line()) + " " + where.file_name();
}

// The ISO 8601 text of a wall-clock time in UTC, to the second.
std::string isoUtcText(platform::Clock::WallTime time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string videoFileExtension(const platform::FormatDescription* format) {
    if (!format) {
        return ".unknown";
    }
    auto subtype = format->mediaSubType();
    if (subtype == platform::kCodecTypeH264 || subtype == platform::kCodecTypeHEVC) {
        return "mp4";
    }
    return std::to_string(subtype);
}

// A video step that will not be sent, and why.
class VideoStepNotMade : public std::runtime_error {
public:
    VideoStepNotMade(int step, const std::string& why)
        : std::runtime_error("video step " + std::to_string(step) + " not sent: " + why) {}
};

std::string describeFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
    }
    return "unknown error";
}

} // namespace

void CaptureScreenService::StreamCore::composeSampleBuffer(const platform::SampleBuffer& sample, Token token,
                                                           const std::shared_ptr<platform::SerialQueue>& queue) {
    std::shared_ptr<StreamComposer> composer;
    bool afterPause = false;
    {
        std::unique_lock guard(lock);
        if (!claim.holds(token) || !currentStreamStep) {
            return;
        }
        afterPause = std::exchange(pauseToLeaveOut, false);
        composer = bufferComposer;
        if (!composer) {
            int step = *currentStreamStep;
            try {
                composer = makeComposer(videoDirectory, step, clock->wallNow(), sample.formatDescription().get(), queue);
            } catch (const std::exception& error) {
                guard.unlock();
                reportError(error);
                // Without its file the step cannot record: it ends here,
                // once, rather than failing again at every frame, and is
                // counted as not sent.
                endStep(token, EndKind::drop);
                stepNotMade(step);
                return;
            }
            bufferComposer = composer;
            streamStartDate = clock->now();
            platform::printLine("Asset writer " + site());
        }
    }
    // Everything below runs on this stream's queue only, as does the
    // step's finish, which is queued behind it.
    if (afterPause) {
        composer->leaveOutPause();
    }
    const auto& format = sample.formatDescription();
    if (!format) {
        reportError(StreamComposer::ComposeError(StreamComposer::ComposeError::Case::bufferHasNoDescription));
        return;
    }
    if (!composer->hasVideoInput()) {
        composer->setupInput(format, outputSettings(composer->composeQuality(), format->dimensions()));
    }
    try {
        composer->append(sample);
        platform::printLine("Asset writer " + site());
    } catch (const std::exception& error) {
        reportError(error);
    }
    if (composer->assetWriter().status() == platform::AssetWriter::Status::failed) {
        // The file cannot take more (a full disk): the step ends now and
        // its finish reports the failure once and removes the file.
        endStep(token, EndKind::finish);
    }
}

std::shared_ptr<StreamComposer> CaptureScreenService::StreamCore::makeComposer(
    const std::optional<std::filesystem::path>& folder, int step, platform::Clock::WallTime began,
    const platform::FormatDescription* format, const std::shared_ptr<platform::SerialQueue>& queue) {
    std::string name = std::to_string(step) + "_" + isoUtcText(began) + "_quorvane." + videoFileExtension(format);
    platform::printLine("Asset writer " + site() + " " + name);
    auto directory = folder ? platform::TempDir(*folder) : platform::TempDir::forUser();
    int fd = directory.createExclusive(name);
    struct stat info {};
    bool known = ::fstat(fd, &info) == 0;
    try {
        return std::make_shared<StreamComposer>(step, directory.path() / name, fd, VideoQuality::high, queue);
    } catch (...) {
        if (known) {
            platform::TempDir::removeOwnFile(directory.path() / name, info.st_dev, info.st_ino);
        }
        throw;
    }
}

CaptureScreenService::StreamCore::Released CaptureScreenService::StreamCore::release(std::optional<Token> token,
                                                                                    EndKind kind) {
    std::lock_guard guard(lock);
    auto holder = claim.holder();
    if (!claim.release(token)) {
        return {};
    }
    currentStreamStep.reset();
    streamStartDate.reset();
    auto source = std::exchange(stepSource, std::nullopt);
    Released released{std::move(bufferComposer), std::nullopt};
    if (kind != EndKind::finish) {
        return released;
    }
    if (released.composer) {
        if (videoStepFinishing) {
            videoStepFinishing(released.composer->step());
        }
    } else if (source) {
        // Stopped before its first frame: it is made of one grabbed now.
        released.withoutFrames = source;
        if (videoStepFinishing) {
            videoStepFinishing(source->step);
        }
    } else if (holder) {
        // Stopped before its start came: the start makes its clip.
        if (stoppedBeforeStart.size() >= stoppedBeforeStartLimit) {
            stoppedBeforeStart.erase(stoppedBeforeStart.begin());
        }
        stoppedBeforeStart.insert(*holder);
    }
    return released;
}

void CaptureScreenService::StreamCore::stopOvertakenStream(platform::CaptureStream& overtaken) {
    overtaken.stopCapture([](std::optional<platform::ErrorObject> error) {
        if (error) {
            reportError(platform::PlatformError(*error));
        }
    });
}

// The one answer of a finish that began: the finished step, or the
// not-finished signal for a failure, for a step nobody takes, and for a
// completion let go without being called (a queue torn down first). A step
// that is not finished is reported once: where the failure was already
// reported (the writer's own failures), not again.
class CaptureScreenService::StreamCore::FinishAnswer {
public:
    FinishAnswer(int step, std::function<void(VideoStepItem)> finished, std::function<void(int)> notFinished)
        : step_(step), finished_(std::move(finished)), notFinished_(std::move(notFinished)) {}
    ~FinishAnswer() {
        if (!answered_) {
            reportError(VideoStepNotMade(step_, "its file was let go before it was finished"));
            signalNotFinished();
        }
    }
    FinishAnswer(const FinishAnswer&) = delete;
    FinishAnswer& operator=(const FinishAnswer&) = delete;

    void give(StreamComposer::FinishResult result) {
        answered_ = true;
        if (auto* failure = std::get_if<std::exception_ptr>(&result); failure && !reportedByWriter(*failure)) {
            reportError(VideoStepNotMade(step_, describeFailure(*failure)));
        }
        bool handedOn = finished_ && std::holds_alternative<VideoStepItem>(result);
        handleComposeResult(std::move(result), finished_);
        if (!handedOn) {
            signalNotFinished();
        }
    }
    // No file could be made at all; `why` is reported here.
    void fail(const std::string& why, std::source_location site = std::source_location::current()) {
        answered_ = true;
        reportError(VideoStepNotMade(step_, why), site);
        signalNotFinished();
    }

private:
    // The composer reports its writer's and its file's failures itself; what
    // it answers of its own (no input, no size) it does not.
    static bool reportedByWriter(const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const StreamComposer::ComposeError&) {
            return false;
        } catch (...) {
            return true;
        }
    }
    void signalNotFinished() {
        if (notFinished_) {
            notFinished_(step_);
        }
    }
    int step_;
    std::function<void(VideoStepItem)> finished_;
    std::function<void(int)> notFinished_;
    bool answered_ = false;
};

std::shared_ptr<CaptureScreenService::StreamCore::FinishAnswer> CaptureScreenService::StreamCore::makeFinishAnswer(
    int step) {
    std::lock_guard guard(lock);
    return std::make_shared<FinishAnswer>(step, videoStepCaptureFinish, videoStepNotFinished);
}

void CaptureScreenService::StreamCore::finishStep(const Released& released) {
    if (released.composer) {
        auto answer = makeFinishAnswer(released.composer->step());
        released.composer->finish([answer](StreamComposer::FinishResult result) { answer->give(std::move(result)); });
    } else if (released.withoutFrames) {
        finishWithOneFrame(*released.withoutFrames);
    }
}

void CaptureScreenService::StreamCore::finishWithOneFrame(const StepSource& frameless) {
    int step = frameless.step;
    auto answer = makeFinishAnswer(step);
    auto maker = streams ? streams : platform::CaptureStreams::shared();
    // The clip is written as a stream's would be, on a queue of its own; it
    // needs the service's clock and folder, not the service.
    auto queue = makeStreamQueue(step);
    auto now = clock;
    auto directory = videoDirectory;
    maker->grabOnce(frameless.source, frameless.configuration,
                    [answer, queue, now, directory, step](platform::FrameGrabAnswer grabbed) {
        if (!grabbed.frame) {
            answer->fail("nothing could be grabbed: " +
                         (grabbed.error ? grabbed.error->description : std::string("no picture")));
            return;
        }
        queue->async([answer, queue, now, directory, step, grabbed = std::move(grabbed)] {
            auto sample = platform::SampleBuffer::forImage(grabbed.frame, grabbed.time);
            const auto& format = sample.formatDescription();
            std::shared_ptr<StreamComposer> composer;
            try {
                composer = makeComposer(directory, step, now->wallNow(), format.get(), queue);
            } catch (const std::exception& error) {
                answer->fail(std::string("its file could not be made: ") + error.what());
                return;
            }
            composer->setupInput(format, outputSettings(composer->composeQuality(), format->dimensions()));
            try {
                composer->append(sample);
            } catch (const std::exception&) {
                // The finish tells what went wrong, once.
            }
            composer->finish([answer](StreamComposer::FinishResult result) { answer->give(std::move(result)); });
        });
    });
}

void CaptureScreenService::StreamCore::stepNotMade(int step) {
    std::function<void(int)> notFinished;
    {
        std::lock_guard guard(lock);
        notFinished = videoStepNotFinished;
    }
    if (notFinished) {
        notFinished(step);
    }
}

void CaptureScreenService::StreamCore::endStep(Token token, EndKind kind) {
    askStreamToStop(token, std::source_location::current());
    auto released = release(token, kind);
    if (kind == EndKind::finish) {
        finishStep(released);
    }
}

void CaptureScreenService::StreamCore::stopCapture() {
    askStreamToStop(std::nullopt, std::source_location::current());
    finishStep(release(std::nullopt, EndKind::finish));
}

void CaptureScreenService::StreamCore::cancelCapture() {
    askStreamToStop(std::nullopt, std::source_location::current());
    // The step is dropped unfinished; what it wrote stays in the folder.
    release(std::nullopt, EndKind::drop);
}

void CaptureScreenService::StreamCore::streamDidStop(platform::CaptureStream& from, const platform::ErrorObject& error,
                                                     Token token) {
    reportError(platform::PlatformError(error));
    // The stream will deliver nothing more: its step ends with the frames
    // it has, and the service is free for the next one.
    {
        std::lock_guard guard(lock);
        if (!claim.holds(token)) {
            return;
        }
        if (stream.get() == &from) {
            streamStopRequested = true;
        }
    }
    finishStep(release(token, EndKind::finish));
}

CaptureScreenService::CaptureScreenService() : CaptureScreenService(StreamEnvironment{}) {
    // A recording (or a screenshot flow) starts with its service: its first
    // click should find the screenshot path ready, and its first video step
    // the encoder.
    prepareScreenshots();
    encoderPreparation_ = platform::AssetWriter::prepareEncoder();
}

CaptureScreenService::CaptureScreenService(StreamEnvironment environment) : core_(std::make_shared<StreamCore>()) {
    core_->clock = environment.clock ? environment.clock
                                     : std::shared_ptr<platform::Clock>(&platform::Clock::system(), [](auto*) {});
    core_->streams = std::move(environment.streams);
    core_->videoDirectory = std::move(environment.videoDirectory);
}

CaptureScreenService::~CaptureScreenService() = default;

void CaptureScreenService::stopCapture() { core_->stopCapture(); }

void CaptureScreenService::cancelCapture() { core_->cancelCapture(); }

void CaptureScreenService::handleComposeResult(StreamComposer::FinishResult result,
                                               const std::function<void(VideoStepItem)>& videoStepCaptureFinish) {
    if (auto* failure = std::get_if<std::exception_ptr>(&result)) {
        std::string description = describeFailure(*failure);
        platform::printLine(description + " " + std::source_location::current().file_name() + " " +
                            std::to_string(std::source_location::current().line()));
        return;
    }
    if (videoStepCaptureFinish) {
        videoStepCaptureFinish(std::move(std::get<VideoStepItem>(result)));
    }
}

bool CaptureScreenService::isStreaming() const {
    std::lock_guard guard(core_->lock);
    return core_->claim.isHeld();
}

std::optional<StreamClaim::Token> CaptureScreenService::claimStreaming() {
    std::lock_guard guard(core_->lock);
    return core_->claim.claim();
}

bool CaptureScreenService::isPaused() const {
    std::lock_guard guard(core_->lock);
    return core_->isPaused;
}

void CaptureScreenService::setPaused(bool paused) {
    std::lock_guard guard(core_->lock);
    if (paused && !core_->isPaused) {
        core_->pauseToLeaveOut = true;
    }
    core_->isPaused = paused;
}

bool CaptureScreenService::hasVideoWriter() const {
    std::lock_guard guard(core_->lock);
    return core_->bufferComposer != nullptr;
}

void CaptureScreenService::setVideoStepCaptureFinish(std::function<void(VideoStepItem)> callback) {
    std::lock_guard guard(core_->lock);
    core_->videoStepCaptureFinish = std::move(callback);
}

void CaptureScreenService::setVideoStepFinishWatch(std::function<void(int step)> finishing,
                                                   std::function<void(int step)> notFinished) {
    std::lock_guard guard(core_->lock);
    core_->videoStepFinishing = std::move(finishing);
    core_->videoStepNotFinished = std::move(notFinished);
}
