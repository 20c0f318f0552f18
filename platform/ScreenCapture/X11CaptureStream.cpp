/*
 * Implements capture streams over an X server connection. makeStream wraps a GrabState in a
 * stream, and startCapture spawns a grab thread. That thread connects, checks the source exists,
 * answers the start completion, then ticks at the configured interval and pushes frames into the
 * sample queue. Stream and thread share GrabState under its mutex: phase moves from idle to
 * starting to running to stopped, and stopRequested wakes the thread. The thread holds only a weak
 * stream reference, so dropping the stream ends the loop. The output must be added before
 * startCapture.
 */
#include "platform/ScreenCapture/X11CaptureStream.h"

#include "platform/ScreenCapture/FrameClock.h"
#include "platform/ScreenCapture/FrameRepeater.h"
#include "platform/ScreenCapture/PixelRect.h"
#include "platform/ScreenCapture/X11StreamGrabber.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a display's place on the root window is looked up again.
constexpr auto kGeometryRefresh = std::chrono::seconds(1);
// Frames the grab thread may have out beside the queued ones: the writer's
// waiting frames (six) and the one it encodes, the last picture the stream
// keeps for repeats, and the one being grabbed.
constexpr int kFramesBesideQueue = 9;

ErrorObject streamError(long code, std::string text) { return screenCaptureError(code, std::move(text)); }

// What the stream and its grab thread share; the thread holds it, so it
// outlives a stream dropped while grabbing.
struct GrabState {
    // The sample queue is sized by the configured queue depth.
    GrabState(CaptureSource source, StreamConfiguration configuration, StreamStopHandler stopHandler,
              std::string displayName, std::shared_ptr<ScreenCapture> capture)
        : source(source),
          configuration(configuration),
          stopHandler(std::move(stopHandler)),
          displayName(std::move(displayName)),
          capture(std::move(capture)),
          samples(configuration.queueDepth) {}

    enum class Phase { idle, starting, running, stopped };

    const CaptureSource source;
    const StreamConfiguration configuration;
    const StreamStopHandler stopHandler;
    const std::string displayName;
    const std::shared_ptr<ScreenCapture> capture;
    StreamSampleQueue samples;

    std::mutex mutex;
    std::condition_variable wake;
    Phase phase = Phase::idle;
    // Set by stopCapture or the destructor. The grab loop's wait returns as soon as it is true.
    bool stopRequested = false;
};

class X11CaptureStream : public CaptureStream, public std::enable_shared_from_this<X11CaptureStream> {
public:
    explicit X11CaptureStream(std::shared_ptr<GrabState> state) : state_(std::move(state)) {}

    // Requests a stop, then joins the thread. If the last reference drops on the grab thread
    // itself, through its per-tick weak.lock() copy, a thread cannot join itself, so it detaches.
    // The thread then finishes on its own shared GrabState.
    ~X11CaptureStream() override {
        {
            std::lock_guard lock(state_->mutex);
            state_->stopRequested = true;
        }
        state_->wake.notify_all();
        std::lock_guard lock(threadMutex_);
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();
            } else {
                thread_.join();
            }
        }
    }

    void addStreamOutput(StreamSampleHandler handler, std::shared_ptr<Executor> queue) override {
        std::lock_guard lock(state_->mutex);
        // The output may be set once, and only while idle; a second call throws even before start.
        if (state_->phase != GrabState::Phase::idle || state_->samples.hasOutput()) {
            throw PlatformError(streamError(CaptureStreamErrorCode::alreadyStarted, "the output is already set"));
        }
        if (!handler || !queue) {
            throw PlatformError(streamError(CaptureStreamErrorCode::noOutput, "no sample handler or queue"));
        }
        state_->samples.setOutput(std::move(handler), std::move(queue));
    }

    void startCapture(StreamCompletion completion) override {
        std::lock_guard lock(state_->mutex);
        // A second start, even after a stop, gets alreadyStarted through the pool.
        if (state_->phase != GrabState::Phase::idle) {
            answer(std::move(completion),
                   streamError(CaptureStreamErrorCode::alreadyStarted, "the stream was started before"));
            return;
        }
        state_->phase = GrabState::Phase::starting;
        // The state mutex is still held, so the new thread's first phase update waits until
        // startCapture returns.
        std::lock_guard threadLock(threadMutex_);
        // The thread owns a shared GrabState but only a weak stream reference, so the stream can
        // be dropped while it runs.
        thread_ = std::thread([state = state_, weak = weak_from_this(), completion = std::move(completion)] {
            run(state, weak, completion);
        });
    }

    void stopCapture(StreamCompletion completion) override {
        {
            std::lock_guard lock(state_->mutex);
            bool live = state_->phase == GrabState::Phase::starting || state_->phase == GrabState::Phase::running;
            // Reports notRunning when never started, already stopping, or stopped on its own
            // (phase stopped).
            if (!live || state_->stopRequested) {
                answer(std::move(completion),
                       streamError(CaptureStreamErrorCode::notRunning, "the stream is not running"));
                return;
            }
            state_->stopRequested = true;
        }
        state_->wake.notify_all();
        // Joining happens on a pool thread so the caller never waits out the current tick. self
        // keeps the stream alive until the join and queue clear are done, and only then does the
        // completion run.
        Dispatch::pool().async([self = shared_from_this(), completion = std::move(completion)] {
            {
                std::lock_guard lock(self->threadMutex_);
                if (self->thread_.joinable()) {
                    self->thread_.join();
                }
            }
            self->state_->samples.clear();
            if (completion) {
                completion(std::nullopt);
            }
        });
    }

private:
    // Used for early answers so completions never run inside the calling method.
    static void answer(StreamCompletion completion, std::optional<ErrorObject> error) {
        Dispatch::pool().async([completion = std::move(completion), error = std::move(error)] {
            if (completion) {
                completion(error);
            }
        });
    }

    // Where the source lies now, in root pixels; none when it is gone.
    struct Placement {
        enum class Kind { place, hidden, gone, unknown } kind = Kind::unknown;
        PixelRect rect;
    };

    // Looks the display up in fresh shareable content, converting its server-point frame to
    // rounded root pixels: a width of 1440.4 becomes 1440. The result is unknown when content
    // cannot be read, which lets the caller keep the last place, and gone when the id is absent.
    static Placement placeDisplay(GrabState& state) {
        // A stream made without a capture uses the process-wide one.
        auto capture = state.capture ? state.capture : ScreenCapture::sharedPointer();
        auto content = capture->shareableContent(false, false);
        if (!content.content) {
            return {Placement::Kind::unknown, {}};
        }
        for (const auto& display : content.content->displays) {
            if (display.displayID == state.source.id) {
                Rect root = capture->coordinateSpace().rootFromServer(display.frame);
                return {Placement::Kind::place,
                        {static_cast<int>(std::lround(root.x)), static_cast<int>(std::lround(root.y)),
                         static_cast<int>(std::lround(root.width)), static_cast<int>(std::lround(root.height))}};
            }
        }
        return {Placement::Kind::gone, {}};
    }

    static void run(std::shared_ptr<GrabState> state, std::weak_ptr<X11CaptureStream> weak,
                    StreamCompletion startCompletion) {
        const auto& configuration = state->configuration;
        // The second argument is the queue depth plus kFramesBesideQueue: a depth of 3 gives 12.
        X11StreamGrabber grabber(state->displayName, configuration.queueDepth + kFramesBesideQueue);
        auto failure = grabber.connect();
        Placement display;
        if (!failure && state->source.kind == CaptureSource::Kind::display) {
            display = placeDisplay(*state);
            if (display.kind != Placement::Kind::place) {
                failure = streamError(CaptureStreamErrorCode::sourceGone, "the display is not connected");
            }
        }
        if (!failure && state->source.kind == CaptureSource::Kind::window) {
            PixelRect rect;
            // Only a gone window fails the start. A hidden window starts and waits.
            if (grabber.windowRect(state->source.id, rect) == X11StreamGrabber::WindowState::gone) {
                failure = streamError(CaptureStreamErrorCode::sourceGone, "the window does not exist");
            }
        }
        {
            std::lock_guard lock(state->mutex);
            // Set before the completion runs, so a stopCapture called from inside it sees running.
            state->phase = failure ? GrabState::Phase::stopped : GrabState::Phase::running;
        }
        if (startCompletion) {
            // Runs on the grab thread, not through the pool.
            startCompletion(failure);
        }
        if (failure) {
            return;
        }

        auto start = SteadyClock::now();
        FrameClock clock(configuration.minimumFrameInterval, start);
        auto nextRefresh = start + kGeometryRefresh;
        std::optional<ErrorObject> stoppedBy;
        FrameRepeater repeater(start);
        for (;;) {
            {
                std::unique_lock lock(state->mutex);
                // Sleeps until the next tick but wakes at once on a stop request. It is true only
                // when stopRequested is set.
                if (state->wake.wait_until(lock, clock.nextTick(), [&] { return state->stopRequested; })) {
                    break;
                }
            }
            auto now = SteadyClock::now();
            clock.advance(now);
            if (grabber.broken()) {
                stoppedBy = streamError(CaptureStreamErrorCode::connectionLost, "the X server connection was lost");
                break;
            }
            PixelRect area;
            if (state->source.kind == CaptureSource::Kind::display) {
                // Placement is re-read at most once a second. An unknown lookup keeps the previous
                // rectangle.
                if (now >= nextRefresh) {
                    nextRefresh = now + kGeometryRefresh;
                    grabber.refreshRoot();
                    auto placed = placeDisplay(*state);
                    if (placed.kind == Placement::Kind::gone) {
                        stoppedBy = streamError(CaptureStreamErrorCode::sourceGone, "the display was disconnected");
                        break;
                    }
                    if (placed.kind == Placement::Kind::place) {
                        display = placed;
                    }
                }
                area = display.rect;
            } else {
                auto shown = grabber.windowRect(state->source.id, area);
                if (shown == X11StreamGrabber::WindowState::gone) {
                    stoppedBy = streamError(CaptureStreamErrorCode::sourceGone, "the window was closed");
                    break;
                }
                if (shown == X11StreamGrabber::WindowState::hidden) {
                    // Skips the rest of the tick, so takeDamage is not called until the window
                    // shows again.
                    continue;
                }
                if (now >= nextRefresh) {
                    nextRefresh = now + kGeometryRefresh;
                    grabber.refreshRoot();
                }
            }
            // The grab is scaled to the configured size. The repeater may skip it and return a
            // repeat of the last frame, or null when the grab fails.
            auto frame = repeater.next(grabber.takeDamage(), area, now, [&] {
                return grabber.scaled(grabber.grab(area), configuration.width, configuration.height);
            });
            // Checked each tick. Once the stream is dropped, the loop ends without calling the
            // stop handler.
            auto stream = weak.lock();
            if (!stream) {
                break;
            }
            if (frame) {
                // A failed grab pushes nothing. Timestamps are steady-clock time since that
                // clock's epoch.
                state->samples.push(stream, SampleBuffer::forImage(std::move(frame), now.time_since_epoch()));
            }
        }
        {
            std::lock_guard lock(state->mutex);
            state->phase = GrabState::Phase::stopped;
        }
        // Only a lost connection, display or window clears the queue and calls the stop handler.
        // After a requested stop, stopCapture clears the queue itself.
        if (stoppedBy) {
            state->samples.clear();
            if (auto stream = weak.lock(); stream && state->stopHandler) {
                state->stopHandler(*stream, *stoppedBy);
            }
        }
    }

    std::shared_ptr<GrabState> state_;
    std::mutex threadMutex_;
    std::thread thread_;
};

} // namespace

X11CaptureStreams::X11CaptureStreams(std::string displayName, std::shared_ptr<ScreenCapture> capture)
    : displayName_(std::move(displayName)), capture_(std::move(capture)) {}

// Each stream gets its own GrabState, sharing only the display name and capture.
std::shared_ptr<CaptureStream> X11CaptureStreams::makeStream(const CaptureSource& source,
                                                             const StreamConfiguration& configuration,
                                                             StreamStopHandler stopHandler) {
    return std::make_shared<X11CaptureStream>(
        std::make_shared<GrabState>(source, configuration, std::move(stopHandler), displayName_, capture_));
}

} // namespace platform
