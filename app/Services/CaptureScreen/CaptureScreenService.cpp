#include "Services/CaptureScreen/CaptureScreenService.StreamCore.h"

#include "Logging/Logger.h"
#include "platform/Console/Console.h"

#include <ctime>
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
            std::string name = std::to_string(step) + "_" + isoUtcText(clock->wallNow()) + "_quorvane." +
                               videoFileExtension(sample.formatDescription().get());
            platform::printLine("Asset writer " + site() + " " + name);
            try {
                auto directory = videoDirectory ? platform::TempDir(*videoDirectory) : platform::TempDir::forUser();
                composer = makeComposer(directory, name, step, queue);
            } catch (const std::exception& error) {
                guard.unlock();
                reportError(error);
                // Without its file the step cannot record: it ends here,
                // once, rather than failing again at every frame.
                endStep(token, EndKind::drop);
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
    const platform::TempDir& directory, const std::string& name, int step,
    const std::shared_ptr<platform::SerialQueue>& queue) {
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

std::shared_ptr<StreamComposer> CaptureScreenService::StreamCore::release(std::optional<Token> token, EndKind kind) {
    std::lock_guard guard(lock);
    if (!claim.release(token)) {
        return nullptr;
    }
    currentStreamStep.reset();
    streamStartDate.reset();
    auto composer = std::move(bufferComposer);
    if (composer && kind == EndKind::finish && videoStepFinishing) {
        videoStepFinishing(composer->step());
    }
    return composer;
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
// completion let go without being called (a queue torn down first).
class CaptureScreenService::StreamCore::FinishAnswer {
public:
    FinishAnswer(int step, std::function<void(VideoStepItem)> finished, std::function<void(int)> notFinished)
        : step_(step), finished_(std::move(finished)), notFinished_(std::move(notFinished)) {}
    ~FinishAnswer() {
        if (!answered_) {
            signalNotFinished();
        }
    }
    FinishAnswer(const FinishAnswer&) = delete;
    FinishAnswer& operator=(const FinishAnswer&) = delete;

    void give(StreamComposer::FinishResult result) {
        answered_ = true;
        bool handedOn = finished_ && std::holds_alternative<VideoStepItem>(result);
        handleComposeResult(std::move(result), finished_);
        if (!handedOn) {
            signalNotFinished();
        }
    }

private:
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

void CaptureScreenService::StreamCore::finishStep(const std::shared_ptr<StreamComposer>& composer) {
    if (!composer) {
        return;
    }
    std::shared_ptr<FinishAnswer> answer;
    {
        std::lock_guard guard(lock);
        answer = std::make_shared<FinishAnswer>(composer->step(), videoStepCaptureFinish, videoStepNotFinished);
    }
    composer->finish([answer](StreamComposer::FinishResult result) { answer->give(std::move(result)); });
}

void CaptureScreenService::StreamCore::endStep(Token token, EndKind kind) {
    askStreamToStop(token, std::source_location::current());
    auto composer = release(token, kind);
    if (kind == EndKind::finish) {
        finishStep(composer);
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
    // click should find the screenshot path ready.
    prepareScreenshots();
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
        std::string description = "unknown error";
        try {
            std::rethrow_exception(*failure);
        } catch (const std::exception& error) {
            description = error.what();
        } catch (...) {
        }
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
