#pragma once

#include "platform/ScreenCapture/CaptureStream.h"

#include <mutex>
#include <vector>

namespace platform {

// A stream that a test drives by hand: it delivers the samples the test
// gives it, through the same bounded queue as the live stream, and answers
// starts and stops through Dispatch::pool() (or, when held, when the test says).
class FakeCaptureStream : public CaptureStream, public std::enable_shared_from_this<FakeCaptureStream> {
public:
    FakeCaptureStream(CaptureSource source, StreamConfiguration configuration, StreamStopHandler stopHandler);

    void addStreamOutput(StreamSampleHandler handler, std::shared_ptr<Executor> sampleHandlerQueue) override;
    void startCapture(StreamCompletion completion) override;
    void stopCapture(StreamCompletion completion) override;

    // --- the test's side ---
    // The next start answers with this error.
    void failNextStart(ErrorObject error);
    // Adding an output throws this error.
    void failAddOutput(ErrorObject error);
    // Keeps the start's answer until completeStart().
    void holdStart();
    // Gives the held start its answer; false when no start is waiting.
    bool completeStart();
    bool startPending() const;

    // Queues a sample for the output; false when dropped (not running, no
    // output, or the queue is full).
    bool deliver(SampleBuffer sample);
    // The stream stops by itself: the stop handler runs on this thread.
    void stopWithError(ErrorObject error);

    bool isRunning() const;
    int startCalls() const;
    int stopCalls() const;
    const CaptureSource& source() const { return source_; }
    const StreamConfiguration& configuration() const { return configuration_; }
    StreamSampleQueue& samples() { return samples_; }

private:
    CaptureSource source_;
    StreamConfiguration configuration_;
    StreamStopHandler stopHandler_;
    StreamSampleQueue samples_;

    mutable std::mutex mutex_;
    bool running_ = false;
    bool hold_ = false;
    StreamCompletion heldStart_;
    std::optional<ErrorObject> startError_;
    std::optional<ErrorObject> addOutputError_;
    int startCalls_ = 0;
    int stopCalls_ = 0;
};

// Makes fake streams and keeps every one it made, in order.
class FakeCaptureStreams : public CaptureStreams {
public:
    std::shared_ptr<CaptureStream> makeStream(const CaptureSource& source, const StreamConfiguration& configuration,
                                              StreamStopHandler stopHandler) override;

    // Answers through Dispatch::pool(): a black frame of the configured
    // size (16 x 16 when none is set), or the error set by failGrabs.
    void grabOnce(const CaptureSource& source, const StreamConfiguration& configuration,
                  FrameGrabCompletion completion) override;

    // Set-up applied to each stream made from now on.
    void setNextStreamSetup(std::function<void(FakeCaptureStream&)> setup);
    // Every one-shot grab from now on answers with this error (none: frames again).
    void failGrabs(std::optional<ErrorObject> error);
    // The sources of the one-shot grabs asked for so far, in order.
    std::vector<CaptureSource> grabs() const;

    std::vector<std::shared_ptr<FakeCaptureStream>> streams() const;
    std::shared_ptr<FakeCaptureStream> last() const;

private:
    mutable std::mutex mutex_;
    std::function<void(FakeCaptureStream&)> setup_;
    std::vector<std::shared_ptr<FakeCaptureStream>> streams_;
    std::optional<ErrorObject> grabError_;
    std::vector<CaptureSource> grabs_;
};

} // namespace platform
