/*
 * Carries a stream's samples to its output through a bounded, mutex-guarded queue, and holds the
 * process-wide stream factory. push() appends a sample and posts one delivery task to the output's
 * executor. Each task later takes the oldest waiting sample, so delivery order follows push order,
 * and clear() just leaves the tasks with nothing to take. The State is shared with those tasks, so
 * it outlives the StreamSampleQueue while deliveries are pending. Until install() replaces it, the
 * factory makes streams whose start and stop answer with a no-display error.
 */
#include "platform/ScreenCapture/CaptureStream.h"

#include <deque>
#include <future>
#include <mutex>

namespace platform {

struct StreamSampleQueue::State {
    mutable std::mutex mutex;
    std::size_t depth;
    std::deque<SampleBuffer> waiting;
    StreamSampleHandler handler;
    std::shared_ptr<Executor> queue;
    std::int64_t dropped = 0;
};

StreamSampleQueue::StreamSampleQueue(int depth) : state_(std::make_shared<State>()) {
    // A depth of zero or below is raised to 1, so at least one sample can always wait; a
    // configured -3 gives depth 1.
    state_->depth = static_cast<std::size_t>(depth > 0 ? depth : 1);
}

void StreamSampleQueue::setOutput(StreamSampleHandler handler, std::shared_ptr<Executor> queue) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
    state_->queue = std::move(queue);
}

bool StreamSampleQueue::hasOutput() const {
    std::lock_guard lock(state_->mutex);
    return state_->handler && state_->queue;
}

bool StreamSampleQueue::push(const std::shared_ptr<CaptureStream>& stream, SampleBuffer sample) {
    std::shared_ptr<Executor> queue;
    {
        std::lock_guard lock(state_->mutex);
        // With depth 4 and four samples waiting, a fifth push counts one drop and returns false
        // without posting a task.
        if (!state_->handler || !state_->queue || state_->waiting.size() >= state_->depth) {
            ++state_->dropped;
            return false;
        }
        state_->waiting.push_back(std::move(sample));
        // The executor is copied out so the post happens after the mutex is released; the delivery
        // task locks that same mutex itself.
        queue = state_->queue;
    }
    // One delivery per queued sample; each takes the oldest waiting one, so a
    // cleared queue leaves its deliveries with nothing to do.
    queue->async([state = state_, weakStream = std::weak_ptr<CaptureStream>(stream)] {
        std::optional<SampleBuffer> next;
        StreamSampleHandler handler;
        {
            std::lock_guard lock(state->mutex);
            if (state->waiting.empty()) {
                return;
            }
            next.emplace(std::move(state->waiting.front()));
            state->waiting.pop_front();
            // The handler is copied under the lock and called after it is released, so it may call
            // back into this queue without deadlocking.
            handler = state->handler;
        }
        // The stream is held weakly so pending deliveries don't keep it alive; once it is gone,
        // the sample is taken and discarded.
        if (auto strong = weakStream.lock(); strong && handler) {
            handler(*strong, *next);
        }
    });
    return true;
}

void StreamSampleQueue::clear() {
    std::lock_guard lock(state_->mutex);
    state_->waiting.clear();
}

void StreamSampleQueue::waitUntilDelivered() {
    std::shared_ptr<Executor> queue;
    {
        std::lock_guard lock(state_->mutex);
        queue = state_->queue;
    }
    // Without an output nothing was ever queued, so there is nothing to wait for.
    if (!queue) {
        return;
    }
    std::promise<void> reached;
    auto future = reached.get_future();
    // The output queue is serial, so this marker runs only after every delivery posted before it.
    // The promise stays on this frame until wait() returns.
    queue->async([&reached] { reached.set_value(); });
    future.wait();
}

std::size_t StreamSampleQueue::waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting.size();
}

std::int64_t StreamSampleQueue::dropped() const {
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

namespace {

class NoCaptureStream : public CaptureStream {
public:
    void addStreamOutput(StreamSampleHandler, std::shared_ptr<Executor>) override {}
    // Answers from the pool, never inside the call, as CaptureStream's contract asks.
    void startCapture(StreamCompletion completion) override { answerLater(std::move(completion)); }
    void stopCapture(StreamCompletion completion) override { answerLater(std::move(completion)); }

private:
    static void answerLater(StreamCompletion completion) {
        Dispatch::pool().async([completion = std::move(completion)] {
            if (completion) {
                completion(screenCaptureError(ScreenCaptureErrorCode::noDisplayConnection, "no display connection"));
            }
        });
    }
};

class NoCaptureStreams : public CaptureStreams {
public:
    std::shared_ptr<CaptureStream> makeStream(const CaptureSource&, const StreamConfiguration&,
                                              StreamStopHandler) override {
        return std::make_shared<NoCaptureStream>();
    }
};

std::mutex& streamsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<CaptureStreams>& sharedStreams() {
    static std::shared_ptr<CaptureStreams> streams = std::make_shared<NoCaptureStreams>();
    return streams;
}

} // namespace

// Turns the stream settings into a screenshot request and its answer into a grab. A non-empty
// image is wrapped as the frame. Otherwise the screenshot's error is used, or a grabFailed error
// when it gave none. The time is the steady clock when the answer arrives.
void CaptureStreams::grabOnce(const CaptureSource& source, const StreamConfiguration& configuration,
                              FrameGrabCompletion completion) {
    ScreenshotConfiguration screenshot;
    screenshot.width = configuration.width;
    screenshot.height = configuration.height;
    screenshot.showsCursor = configuration.showsCursor;
    ScreenCapture::sharedPointer()->captureImage(
        source, screenshot, [completion = std::move(completion)](ScreenshotAnswer answer) {
            FrameGrabAnswer grabbed;
            grabbed.time = std::chrono::steady_clock::now().time_since_epoch();
            if (answer.image && answer.image->width() > 0 && answer.image->height() > 0) {
                grabbed.frame = PixelBuffer::wrap(*answer.image);
            } else {
                grabbed.error = answer.error.value_or(
                    screenCaptureError(ScreenCaptureErrorCode::grabFailed, "the grab gave no picture"));
            }
            completion(std::move(grabbed));
        });
}

std::shared_ptr<CaptureStreams> CaptureStreams::shared() {
    std::lock_guard lock(streamsMutex());
    return sharedStreams();
}

std::shared_ptr<CaptureStreams> CaptureStreams::install(std::shared_ptr<CaptureStreams> streams) {
    std::lock_guard lock(streamsMutex());
    // A null argument installs a fresh no-capture factory, so shared() never hands out null.
    if (!streams) {
        streams = std::make_shared<NoCaptureStreams>();
    }
    // After the swap `streams` holds the previous factory, which goes back to the caller.
    std::swap(sharedStreams(), streams);
    return streams;
}

} // namespace platform
