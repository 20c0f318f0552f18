#include "Services/CaptureScreen/CaptureScreenService.h"

#include "Logging/Logger.h"
#include "platform/Console/Console.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Dispatch/SerialQueue.h"
#include "platform/TempDir/TempDir.h"

#include <ctime>
#include <future>
#include <source_location>
#include <sys/stat.h>
#include <thread>
#include <utility>

// The service's errors and its stream core: video streams whose frames become
// video steps. Screenshots and image treatment live beside it
// (CaptureScreenService.Screenshots.cpp, CaptureScreenService.ImageTreatment.cpp).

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

// ---- video streams --------------------------------------------------------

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

// A stream's serial queue. The last holder may let it go on the queue's own
// thread (a delivery or a finish that ran there); it is then destroyed from
// another thread, since a queue cannot join itself.
std::shared_ptr<platform::SerialQueue> makeStreamQueue(int step) {
    return std::shared_ptr<platform::SerialQueue>(
        new platform::SerialQueue("quorvane.stream." + std::to_string(step)), [](platform::SerialQueue* queue) {
            if (queue->isCurrent()) {
                std::thread([queue] { delete queue; }).detach();
            } else {
                delete queue;
            }
        });
}

} // namespace

// The stream half's state. Stream callbacks hold it weakly, so a service
// that goes away takes its running stream and unfinished step with it.
struct CaptureScreenService::StreamCore : std::enable_shared_from_this<StreamCore> {
    using Token = StreamClaim::Token;

    std::shared_ptr<platform::Clock> clock;
    std::shared_ptr<platform::CaptureStreams> streams;
    std::optional<std::filesystem::path> videoDirectory;

    // The lock of the service: it guards everything below.
    mutable std::mutex lock;
    // The video step that holds the service; isStreaming is "held". Samples,
    // starts and ends carry the token of their step and count only while it
    // holds the service.
    StreamClaim claim;
    std::shared_ptr<platform::CaptureStream> stream;
    // Set once the current stream has been asked to stop (or stopped by
    // itself): a stream that is no longer running is not asked again (that
    // would only report a failure where nothing failed, at every stop after a
    // click).
    bool streamStopRequested = false;
    bool isPaused = false;
    // Set when a pause begins; the next frame composed closes the paused gap
    // in its step's file.
    bool pauseToLeaveOut = false;
    std::optional<platform::Clock::SteadyTime> streamStartDate;
    std::shared_ptr<StreamComposer> bufferComposer;
    std::optional<int> currentStreamStep;
    std::function<void(VideoStepItem)> videoStepCaptureFinish;
    std::function<void(int step)> videoStepFinishing;
    std::function<void(int step)> videoStepNotFinished;

    // A start that fails frees the service again, unless its step had
    // already ended.
    void failStart(Token token) {
        std::lock_guard guard(lock);
        if (claim.release(token)) {
            currentStreamStep.reset();
        }
    }

    void start(const platform::CaptureSource& source, const platform::StreamConfiguration& configuration, int step,
               Token token) {
        {
            std::lock_guard guard(lock);
            if (!claim.holds(token)) {
                // A stop or cancel came between the claim and this start.
                return;
            }
        }
        auto weak = weak_from_this();
        auto maker = streams ? streams : platform::CaptureStreams::shared();
        auto newStream = maker->makeStream(
            source, configuration, [weak, token](platform::CaptureStream& from, const platform::ErrorObject& error) {
                if (auto core = weak.lock()) {
                    core->streamDidStop(from, error, token);
                }
            });
        auto queue = makeStreamQueue(step);
        try {
            newStream->addStreamOutput(
                [weak, token, queue](platform::CaptureStream&, const platform::SampleBuffer& sample) {
                    if (auto core = weak.lock()) {
                        core->handleSampleBuffer(sample, token, queue);
                    }
                },
                queue);
        } catch (...) {
            failStart(token);
            throw;
        }
        {
            std::lock_guard guard(lock);
            if (claim.holds(token)) {
                currentStreamStep = step;
            }
        }
        auto answer = std::make_shared<std::promise<std::optional<platform::ErrorObject>>>();
        auto started = answer->get_future();
        newStream->startCapture([answer](std::optional<platform::ErrorObject> error) { answer->set_value(error); });
        if (auto error = started.get()) {
            failStart(token);
            throw platform::PlatformError(*error);
        }
        bool overtaken = false;
        {
            std::lock_guard guard(lock);
            overtaken = !claim.holds(token);
            if (!overtaken) {
                stream = newStream;
                streamStopRequested = false;
            }
        }
        if (overtaken) {
            // A stop or cancel came while the stream was starting: it must not run on.
            newStream->stopCapture([](std::optional<platform::ErrorObject> error) {
                if (error) {
                    reportError(platform::PlatformError(*error));
                }
            });
        }
    }

    void handleSampleBuffer(const platform::SampleBuffer& sample, Token token,
                            const std::shared_ptr<platform::SerialQueue>& queue) {
        bool overTime = false;
        {
            std::lock_guard guard(lock);
            if (!claim.holds(token) || isPaused) {
                return;
            }
            overTime = streamStartDate && std::chrono::duration<double>(clock->now() - *streamStartDate).count() >
                                              maximumStreamInterval;
        }
        if (overTime) {
            endStep(token, EndKind::finish);
            return;
        }
        composeSampleBuffer(sample, token, queue);
    }

    void composeSampleBuffer(const platform::SampleBuffer& sample, Token token,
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

    // A step's composer over a new file in the directory; a file made for a
    // composer that could not be set up is removed again.
    static std::shared_ptr<StreamComposer> makeComposer(const platform::TempDir& directory, const std::string& name,
                                                        int step, const std::shared_ptr<platform::SerialQueue>& queue) {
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

    enum class EndKind { finish, drop };

    // Frees the service when `token` holds it (any holder when none is
    // given) and takes the step's composer out. A step taken out to be
    // finished is announced in the same hold of the lock, so no one can find
    // the service free while its last step is known to nobody.
    std::shared_ptr<StreamComposer> release(std::optional<Token> token, EndKind kind) {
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

    // Asks the running stream, if any, to stop (only while `token`, when
    // given, holds the service); a failure to stop is reported naming the
    // caller.
    void askStreamToStop(std::optional<Token> token, std::source_location site = std::source_location::current()) {
        std::shared_ptr<platform::CaptureStream> running;
        {
            std::lock_guard guard(lock);
            if (token && !claim.holds(*token)) {
                return;
            }
            if (!streamStopRequested) {
                running = stream;
                streamStopRequested = true;
            }
        }
        if (running) {
            running->stopCapture([site](std::optional<platform::ErrorObject> error) {
                if (error) {
                    reportError(platform::PlatformError(*error), site);
                }
            });
        }
    }

    // Queues the composer's finish behind the samples already on its queue;
    // whether it got any frame is decided there.
    void finishStep(const std::shared_ptr<StreamComposer>& composer) {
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

    // The one answer of a finish that began: the finished step, or the
    // not-finished signal for a failure, for a step nobody takes, and for a
    // completion let go without being called (a queue torn down first).
    class FinishAnswer {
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

    // Ends a step that failed on its own (the time limit, a file that cannot
    // be made or written): its stream is stopped and the service freed.
    void endStep(Token token, EndKind kind) {
        askStreamToStop(token);
        auto composer = release(token, kind);
        if (kind == EndKind::finish) {
            finishStep(composer);
        }
    }

    void stopCapture() {
        askStreamToStop(std::nullopt);
        finishStep(release(std::nullopt, EndKind::finish));
    }

    void cancelCapture() {
        askStreamToStop(std::nullopt);
        // The step is dropped unfinished; what it wrote stays in the folder.
        release(std::nullopt, EndKind::drop);
    }

    void streamDidStop(platform::CaptureStream& from, const platform::ErrorObject& error, Token token) {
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
};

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

namespace {

platform::StreamConfiguration streamConfiguration(int width, int height) {
    platform::StreamConfiguration configuration;
    configuration.width = width;
    configuration.height = height;
    configuration.showsCursor = false;
    configuration.queueDepth = 4;
    return configuration;
}

} // namespace

void CaptureScreenService::startWindowStream(const platform::ShareableWindow& window, int step,
                                             std::optional<StreamClaim::Token> claim) {
    auto token = claim ? claim : claimStreaming();
    if (!token) {
        return;
    }
    try {
        auto size = windowCaptureSize(window);
        auto configuration = streamConfiguration(static_cast<int>(size.width), static_cast<int>(size.height));
        core_->start(platform::CaptureSource::window(window.windowID), configuration, step, *token);
    } catch (...) {
        core_->failStart(*token);
        throw;
    }
}

void CaptureScreenService::startDisplayStream(const Display& display, int step,
                                              std::optional<StreamClaim::Token> claim) {
    auto token = claim ? claim : claimStreaming();
    if (!token) {
        return;
    }
    try {
        auto& capture = platform::ScreenCapture::shared();
        auto content = capture.shareableContent(false, false);
        if (content.error || !content.content) {
            throw platform::PlatformError(content.error.value_or(platform::screenCaptureError(
                platform::ScreenCaptureErrorCode::noDisplayConnection, "no shareable content")));
        }
        auto match = matchingSCDisplay(content.content->displays, display);
        if (!match) {
            // Nothing can be recorded: the start fails rather than leaving
            // the service claimed by a stream that never runs.
            throw CaptureScreenError(CaptureScreenError::Case::noMatchingDisplay);
        }
        auto size = displayCaptureSize(*match);
        auto configuration = streamConfiguration(static_cast<int>(size.width), static_cast<int>(size.height));
        core_->start(platform::CaptureSource::display(match->displayID), configuration, step, *token);
    } catch (...) {
        core_->failStart(*token);
        throw;
    }
}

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
