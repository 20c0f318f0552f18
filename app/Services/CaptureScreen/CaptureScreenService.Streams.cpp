#include "Services/CaptureScreen/CaptureScreenService.StreamCore.h"

#include "Logging/Logger.h"

#include <future>
#include <thread>

// Starting a video step's stream and handing its frames on to the step: the
// stream is set up under the step's claim and started, and each frame it
// delivers goes to the step's file (CaptureScreenService.cpp) on the stream's
// own queue.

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

// The last holder may let the queue go on the queue's own thread (a delivery
// or a finish that ran there); it is then destroyed from another thread, since
// a queue cannot join itself.
std::shared_ptr<platform::SerialQueue> CaptureScreenService::StreamCore::makeStreamQueue(int step) {
    return std::shared_ptr<platform::SerialQueue>(
        new platform::SerialQueue("quorvane.stream." + std::to_string(step)), [](platform::SerialQueue* queue) {
            if (queue->isCurrent()) {
                std::thread([queue] { delete queue; }).detach();
            } else {
                delete queue;
            }
        });
}

void CaptureScreenService::StreamCore::failStart(Token token, int step) {
    {
        std::lock_guard guard(lock);
        if (claim.release(token)) {
            currentStreamStep.reset();
            stepSource.reset();
        } else if (stoppedBeforeStart.erase(token) == 0) {
            // Its step had ended already: a cancel wants nothing, and any
            // other end answers for it.
            return;
        }
        // Else it was stopped between its claim and this start, which was
        // to make its one-frame clip: nobody else answers for it.
    }
    // The caller reports why; the step's number stays used and it counts as not sent.
    stepNotMade(step);
}

void CaptureScreenService::StreamCore::start(const platform::CaptureSource& source,
                                             const platform::StreamConfiguration& configuration, int step,
                                             Token token) {
    bool stoppedFirst = false;
    bool holds = false;
    {
        std::lock_guard guard(lock);
        if (!claim.holds(token)) {
            // A stop or cancel came between the claim and this start: a
            // stopped step still gets its clip, of what is on screen now.
            stoppedFirst = stoppedBeforeStart.erase(token) > 0;
            if (stoppedFirst && videoStepFinishing) {
                videoStepFinishing(step);
            }
        } else {
            // From here on a stop finds what the step records.
            holds = true;
            currentStreamStep = step;
            stepSource = StepSource{step, source, configuration};
        }
    }
    if (stoppedFirst) {
        finishWithOneFrame(StepSource{step, source, configuration});
    }
    if (!holds) {
        return;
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
        failStart(token, step);
        throw;
    }
    auto answer = std::make_shared<std::promise<std::optional<platform::ErrorObject>>>();
    auto started = answer->get_future();
    newStream->startCapture([answer](std::optional<platform::ErrorObject> error) { answer->set_value(error); });
    if (auto error = started.get()) {
        failStart(token, step);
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
        stopOvertakenStream(*newStream);
    }
}

void CaptureScreenService::StreamCore::handleSampleBuffer(const platform::SampleBuffer& sample, Token token,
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

void CaptureScreenService::StreamCore::askStreamToStop(std::optional<Token> token, std::source_location site) {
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
        core_->failStart(*token, step);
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
        core_->failStart(*token, step);
        throw;
    }
}
