#pragma once

// The stream half's state, shared by the service's two stream files:
// CaptureScreenService.Streams.cpp starts and stops a step's stream and hands
// its frames on; CaptureScreenService.cpp makes the step's file of them, ends
// and finishes the step, and holds the half's report sites. Not for use
// outside the service.

#include "Services/CaptureScreen/CaptureScreenService.h"
#include "platform/Dispatch/SerialQueue.h"
#include "platform/TempDir/TempDir.h"

#include <mutex>
#include <set>
#include <source_location>

// Stream callbacks hold it weakly, so a service that goes away takes its
// running stream and unfinished step with it.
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
    // What the current step records, known from the moment its start
    // begins: a step that ends before its stream gave a frame is made of one
    // frame grabbed then.
    struct StepSource {
        int step = 0;
        platform::CaptureSource source;
        platform::StreamConfiguration configuration;
    };
    std::optional<StepSource> stepSource;
    // Steps stopped (to be finished, not cancelled) between their claim and
    // their start: the start makes their one-frame clip instead. Bounded: a
    // start that never comes leaves at most a few tokens behind.
    std::set<Token> stoppedBeforeStart;
    static constexpr std::size_t stoppedBeforeStartLimit = 16;
    std::function<void(VideoStepItem)> videoStepCaptureFinish;
    std::function<void(int step)> videoStepFinishing;
    std::function<void(int step)> videoStepNotFinished;

    enum class EndKind { finish, drop };

    // ---- the stream: start, hand-off, stop (CaptureScreenService.Streams.cpp) ----

    // A stream's serial queue, for its samples and its step's finish.
    static std::shared_ptr<platform::SerialQueue> makeStreamQueue(int step);
    // A start that fails frees the service again and answers its step as
    // not made, unless the step had already ended otherwise than by a stop
    // before this start (whose clip the start was to make).
    void failStart(Token token, int step);
    void start(const platform::CaptureSource& source, const platform::StreamConfiguration& configuration, int step,
               Token token);
    // A frame of the stream: dropped while paused or once its step no longer
    // holds the service; past the time limit it ends the step instead.
    void handleSampleBuffer(const platform::SampleBuffer& sample, Token token,
                            const std::shared_ptr<platform::SerialQueue>& queue);
    // Asks the running stream, if any, to stop (only while `token`, when
    // given, holds the service); a failure to stop is reported at `site`,
    // the caller's.
    void askStreamToStop(std::optional<Token> token, std::source_location site);

    // ---- the step's file and its end (CaptureScreenService.cpp) ----

    void composeSampleBuffer(const platform::SampleBuffer& sample, Token token,
                             const std::shared_ptr<platform::SerialQueue>& queue);
    // A step's composer over a new file in `folder` (the user's own when
    // none is set), named for the step, when it began and what it holds; a
    // file made for a composer that could not be set up is removed again.
    static std::shared_ptr<StreamComposer> makeComposer(const std::optional<std::filesystem::path>& folder, int step,
                                                        platform::Clock::WallTime began,
                                                        const platform::FormatDescription* format,
                                                        const std::shared_ptr<platform::SerialQueue>& queue);
    // What a step's end leaves to finish: its composer, or, for a step
    // whose stream gave no frame yet, what to grab its one frame of.
    struct Released {
        std::shared_ptr<StreamComposer> composer;
        std::optional<StepSource> withoutFrames;
    };
    // Frees the service when `token` holds it (any holder when none is
    // given) and takes the step's composer out. A step taken out to be
    // finished is announced in the same hold of the lock, so no one can find
    // the service free while its last step is known to nobody.
    Released release(std::optional<Token> token, EndKind kind);
    // Stops a stream that started after its step had already ended: it must
    // not run on.
    static void stopOvertakenStream(platform::CaptureStream& overtaken);
    // Queues the composer's finish behind the samples already on its queue;
    // whether it got any frame is decided there. A step without a composer
    // is finished from one frame grabbed now.
    void finishStep(const Released& released);
    // A step whose stream ended before its first frame: one frame of its
    // source grabbed now, written as its clip. Where that cannot be done the
    // step is reported once and answered as not finished.
    void finishWithOneFrame(const StepSource& step);
    // Tells the watch that a step's file will not come (the caller reported why).
    void stepNotMade(int step);
    // Ends a step that failed on its own (the time limit, a file that cannot
    // be made or written): its stream is stopped and the service freed.
    void endStep(Token token, EndKind kind);
    void stopCapture();
    void cancelCapture();
    void streamDidStop(platform::CaptureStream& from, const platform::ErrorObject& error, Token token);

    class FinishAnswer;
    std::shared_ptr<FinishAnswer> makeFinishAnswer(int step);
};
