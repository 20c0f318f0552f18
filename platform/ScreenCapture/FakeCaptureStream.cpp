/*
 * Implements test doubles for capture streams. A FakeCaptureStream keeps its run state and test
 * switches under one mutex. It hands samples to a StreamSampleQueue sized by queueDepth and posts
 * each start and stop answer to Dispatch::pool() after releasing the lock. A start may be held
 * until completeStart(), and an armed start error is used up by the start that answers.
 * FakeCaptureStreams records each stream it makes and each one-shot grab, and applies a set-up to
 * each new stream before returning it.
 */
#include "platform/ScreenCapture/FakeCaptureStream.h"

#include <utility>

namespace platform {
namespace {

// Completions always run on the pool, never inside the caller's call; a null completion is
// skipped.
void answer(StreamCompletion completion, std::optional<ErrorObject> error) {
    Dispatch::pool().async([completion = std::move(completion), error = std::move(error)] {
        if (completion) {
            completion(error);
        }
    });
}

} // namespace

FakeCaptureStream::FakeCaptureStream(CaptureSource source, StreamConfiguration configuration,
                                     StreamStopHandler stopHandler)
    : source_(source),
      configuration_(configuration),
      stopHandler_(std::move(stopHandler)),
      samples_(configuration.queueDepth) {}

void FakeCaptureStream::addStreamOutput(StreamSampleHandler handler, std::shared_ptr<Executor> sampleHandlerQueue) {
    std::lock_guard lock(mutex_);
    if (addOutputError_) {
        throw PlatformError(*addOutputError_);
    }
    // An output is accepted once, and only before the first start call, even one that failed or is
    // held.
    if (startCalls_ > 0 || samples_.hasOutput()) {
        throw PlatformError(screenCaptureError(CaptureStreamErrorCode::alreadyStarted, "the output is already set"));
    }
    samples_.setOutput(std::move(handler), std::move(sampleHandlerQueue));
}

void FakeCaptureStream::startCapture(StreamCompletion completion) {
    std::unique_lock lock(mutex_);
    // The call is counted before the check, so any second start answers alreadyStarted, however
    // the first ended.
    ++startCalls_;
    if (running_ || startCalls_ > 1) {
        lock.unlock();
        answer(std::move(completion),
               screenCaptureError(CaptureStreamErrorCode::alreadyStarted, "the stream was started before"));
        return;
    }
    if (hold_) {
        // The held start leaves without an answer; running_ stays false until completeStart().
        heldStart_ = std::move(completion);
        return;
    }
    // The armed error is used up here, and running_ becomes true only when none was armed.
    auto error = std::exchange(startError_, std::nullopt);
    running_ = !error;
    lock.unlock();
    answer(std::move(completion), std::move(error));
}

void FakeCaptureStream::stopCapture(StreamCompletion completion) {
    std::unique_lock lock(mutex_);
    ++stopCalls_;
    // Answers notRunning for a stream that never ran, was already stopped, or stopped by itself.
    bool wasRunning = std::exchange(running_, false);
    lock.unlock();
    // The waiting samples are cleared after the stream's lock is released; the queue has its own
    // mutex.
    samples_.clear();
    answer(std::move(completion),
           wasRunning ? std::nullopt
                      : std::optional(screenCaptureError(CaptureStreamErrorCode::notRunning, "the stream is not running")));
}

void FakeCaptureStream::failNextStart(ErrorObject error) {
    std::lock_guard lock(mutex_);
    startError_ = std::move(error);
}

void FakeCaptureStream::failAddOutput(ErrorObject error) {
    std::lock_guard lock(mutex_);
    addOutputError_ = std::move(error);
}

void FakeCaptureStream::holdStart() {
    std::lock_guard lock(mutex_);
    hold_ = true;
}

bool FakeCaptureStream::completeStart() {
    std::unique_lock lock(mutex_);
    if (!heldStart_) {
        return false;
    }
    auto completion = std::move(heldStart_);
    // A moved-from std::function is left in an unspecified state, so it is reset to make
    // startPending() false.
    heldStart_ = nullptr;
    hold_ = false;
    auto error = std::exchange(startError_, std::nullopt);
    running_ = !error;
    lock.unlock();
    answer(std::move(completion), std::move(error));
    return true;
}

bool FakeCaptureStream::startPending() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(heldStart_);
}

bool FakeCaptureStream::deliver(SampleBuffer sample) {
    if (!isRunning()) {
        return false;
    }
    // shared_from_this needs the stream to be owned by a shared_ptr, as makeStream() does.
    return samples_.push(shared_from_this(), std::move(sample));
}

void FakeCaptureStream::stopWithError(ErrorObject error) {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    samples_.clear();
    // The handler runs on the caller's thread, with no lock held, after the waiting samples are
    // dropped.
    if (stopHandler_) {
        stopHandler_(*this, error);
    }
}

bool FakeCaptureStream::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int FakeCaptureStream::startCalls() const {
    std::lock_guard lock(mutex_);
    return startCalls_;
}

int FakeCaptureStream::stopCalls() const {
    std::lock_guard lock(mutex_);
    return stopCalls_;
}

std::shared_ptr<CaptureStream> FakeCaptureStreams::makeStream(const CaptureSource& source,
                                                              const StreamConfiguration& configuration,
                                                              StreamStopHandler stopHandler) {
    auto stream = std::make_shared<FakeCaptureStream>(source, configuration, std::move(stopHandler));
    std::lock_guard lock(mutex_);
    // The set-up runs under the factory's non-recursive lock, so it must not call back into this
    // factory.
    if (setup_) {
        setup_(*stream);
    }
    streams_.push_back(stream);
    return stream;
}

void FakeCaptureStreams::grabOnce(const CaptureSource& source, const StreamConfiguration& configuration,
                                  FrameGrabCompletion completion) {
    FrameGrabAnswer answer;
    {
        std::lock_guard lock(mutex_);
        grabs_.push_back(source);
        // The error is copied under the lock; a frame is made only when none is set, with 16 for
        // any size not above zero.
        answer.error = grabError_;
    }
    if (!answer.error) {
        answer.frame = PixelBuffer::allocate(configuration.width > 0 ? configuration.width : 16,
                                             configuration.height > 0 ? configuration.height : 16);
        answer.time = std::chrono::steady_clock::now().time_since_epoch();
    }
    // The answer goes to the pool like every fake answer, so completion never runs inside
    // grabOnce().
    Dispatch::pool().async([completion = std::move(completion), answer = std::move(answer)] { completion(answer); });
}

void FakeCaptureStreams::failGrabs(std::optional<ErrorObject> error) {
    std::lock_guard lock(mutex_);
    grabError_ = std::move(error);
}

std::vector<CaptureSource> FakeCaptureStreams::grabs() const {
    std::lock_guard lock(mutex_);
    return grabs_;
}

void FakeCaptureStreams::setNextStreamSetup(std::function<void(FakeCaptureStream&)> setup) {
    std::lock_guard lock(mutex_);
    setup_ = std::move(setup);
}

std::vector<std::shared_ptr<FakeCaptureStream>> FakeCaptureStreams::streams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

std::shared_ptr<FakeCaptureStream> FakeCaptureStreams::last() const {
    std::lock_guard lock(mutex_);
    return streams_.empty() ? nullptr : streams_.back();
}

} // namespace platform
