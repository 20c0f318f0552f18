#pragma once

#include "platform/Dispatch/Dispatch.h"
#include "platform/Media/SampleBuffer.h"
#include "platform/Reporter/ErrorObject.h"
#include "platform/ScreenCapture/ScreenCapture.h"

#include <chrono>
#include <functional>
#include <memory>
#include <cstdint>
#include <optional>

namespace platform {

// How a stream captures its source.
struct StreamConfiguration {
    // Frame size in pixels; 0 takes the source's own size. Grabs of another
    // size are scaled to it.
    int width = 0;
    int height = 0;
    bool showsCursor = false;
    // Frames that may wait for the sample handler; a frame grabbed while they
    // are all taken is dropped.
    int queueDepth = 4;
    // Time between two grabs.
    std::chrono::nanoseconds minimumFrameInterval = std::chrono::nanoseconds(1'000'000'000 / 30);
    friend bool operator==(const StreamConfiguration&, const StreamConfiguration&) = default;
};

class CaptureStream;

// Receives the stream's samples, one at a time, on the output's queue.
using StreamSampleHandler = std::function<void(CaptureStream& stream, const SampleBuffer& sample)>;
// Told when the stream stops by itself (its window or display went away, the
// display connection broke); runs on a worker thread.
using StreamStopHandler = std::function<void(CaptureStream& stream, const ErrorObject& error)>;
// The answer of a start or stop: nothing, or the error.
using StreamCompletion = std::function<void(std::optional<ErrorObject> error)>;

// One frame grabbed at once: the picture and when it was taken (on the
// streams' time line), or why there is none.
struct FrameGrabAnswer {
    std::shared_ptr<const PixelBuffer> frame;
    MediaTime time{0};
    std::optional<ErrorObject> error;
};
using FrameGrabCompletion = std::function<void(FrameGrabAnswer answer)>;

// A running capture of one display or window that delivers its frames as
// samples.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;

    // Adds the receiver of the samples and the serial queue it runs on. Throws
    // PlatformError once the stream has started or when an output is already set.
    virtual void addStreamOutput(StreamSampleHandler handler, std::shared_ptr<Executor> sampleHandlerQueue) = 0;
    // Starts grabbing; the completion runs once, on a worker thread, never
    // inside this call.
    virtual void startCapture(StreamCompletion completion) = 0;
    // Stops grabbing and drops the samples still waiting; a sample already
    // being handled runs to its end. Answers with an error when the stream is
    // not running (also when it stopped by itself).
    virtual void stopCapture(StreamCompletion completion) = 0;
};

// The samples of one stream on their way to its output: at most `depth` wait,
// and they are handed over one at a time, in order, on the output's queue.
class StreamSampleQueue {
public:
    explicit StreamSampleQueue(int depth);

    void setOutput(StreamSampleHandler handler, std::shared_ptr<Executor> queue);
    bool hasOutput() const;
    // Queues the sample for delivery; false (the sample is dropped) when
    // `depth` samples are already waiting or there is no output.
    bool push(const std::shared_ptr<CaptureStream>& stream, SampleBuffer sample);
    // Drops the waiting samples.
    void clear();
    // Waits until every sample queued so far has been handled (for tests;
    // never call it on the output's queue).
    void waitUntilDelivered();
    std::size_t waiting() const;
    std::int64_t dropped() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Makes capture streams. The entry point installs the live one.
class CaptureStreams {
public:
    virtual ~CaptureStreams() = default;
    virtual std::shared_ptr<CaptureStream> makeStream(const CaptureSource& source,
                                                      const StreamConfiguration& configuration,
                                                      StreamStopHandler stopHandler) = 0;
    // Grabs one frame of the source now, at the configuration's size, as a
    // stream of it would show it: for a step whose stream ended before it
    // delivered anything. The completion runs once, on a worker thread, never
    // inside this call. By default through the shared screen capture.
    virtual void grabOnce(const CaptureSource& source, const StreamConfiguration& configuration,
                          FrameGrabCompletion completion);

    // Until one is installed every stream fails to start.
    static std::shared_ptr<CaptureStreams> shared();
    static std::shared_ptr<CaptureStreams> install(std::shared_ptr<CaptureStreams> streams);
};

// Codes of the errors a stream answers with (screenCaptureError domain).
namespace CaptureStreamErrorCode {
constexpr long notRunning = 20;
constexpr long alreadyStarted = 21;
constexpr long sourceGone = 22;
constexpr long connectionLost = 23;
constexpr long noOutput = 24;
} // namespace CaptureStreamErrorCode

} // namespace platform
