#pragma once

#include "Services/CaptureScreen/CaptureScreenHandler/DemoSession.h"
#include "Services/CaptureScreen/CaptureScreenHandler/ImageStepItem.h"
#include "Services/CaptureScreen/CaptureScreenHandler/QueueItem.h"
#include "Services/CaptureScreen/CaptureScreenHandler/VideoStepItem.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// How much may wait for the demo to be created: the steps, and the bytes they
// hold in memory (a PNG each; a video step's file stays on disk). Whichever
// is reached first bounds the wait.
struct WaitingStepsLimit {
    std::size_t steps = 200;
    std::size_t bytes = std::size_t{256} << 20;
};

// Where a recording's steps leave the application: uploads them once the demo
// exists on the service, keeps them waiting until then, and ends the demo.
// None of the operations fails towards its caller; requests run in tasks of
// their own that nobody waits for. A request that got no answer for a reason
// that may pass is tried again for a while (RequestRetry); each give-up is
// reported once.
class CaptureResultHandler {
public:
    virtual ~CaptureResultHandler() = default;

    // Main thread. The steps waiting for the session, in hand-over order,
    // within a WaitingStepsLimit: beyond it the oldest is dropped, reported
    // and counted in the stop's stepsNotSent.
    virtual const std::vector<QueueItem>& eventQueue() = 0;
    // Main thread: a cancel without a session drops the waiting steps
    // unsent, and those handed over after it, without a word.
    virtual void discardQueue() = 0;
    // How the end of a demo went.
    struct StopResult {
        bool finished = false;  // the service answered the stop with 200
        int stepsNotSent = 0;   // numbered steps of this handler given up or
                                // dropped on the way, each reported once
    };
    // Main thread: the demo will never exist on the service (its start was
    // given up, or could not be asked for). The waiting steps, and those
    // still being made or finished, are dropped and counted as not sent;
    // `done` is called once, on a task-pool thread, when none is left to
    // come, with finished false and that count.
    virtual void giveUpWithoutSession(std::function<void(StopResult result)> done) = 0;

    // Main thread: the steps of this demo still on their way (waiting for
    // the demo, being made or finished, in an upload or waiting to be tried
    // again).
    virtual int stepsToGo() = 0;
    // Called on any thread after that number may have changed; read it again
    // on the main thread. Set on the main thread.
    virtual void setStepsToGoChanged(std::function<void()> changed) = 0;

    // Main thread: a screenshot step has taken its number. From now until
    // its upload has ended, or it is dropped, it is on its way: a stop waits
    // for it and a quit counts it, however long its picture and its element
    // take.
    virtual void imageStepNumbered(std::int64_t step) = 0;
    // Any thread: a numbered screenshot step that will not be handed over.
    enum class StepDrop {
        quietly,   // the recording was cancelled: nothing of it is sent
        notSent,   // it should have gone out (its picture could not be made):
                   // counted in the stop's stepsNotSent; the caller reports why
    };
    virtual void imageStepDropped(std::int64_t step, StepDrop drop) = 0;

    // Main thread. Uploads at once with a session, else queues the step (the
    // zoom flag is then taken from the flush). A step that comes after the
    // stop has gone out is not sent: nothing more of a stopped demo is.
    virtual void handleImageStep(const ImageStepItem& item, const std::optional<DemoSession>& session,
                                 bool applyZoom) = 0;
    // Main thread. Uploads at once with a session, else queues the step;
    // not after the stop has gone out, as above.
    virtual void handleVideoStep(const VideoStepItem& item, const std::optional<DemoSession>& session) = 0;
    // Main thread: a video step has taken its number. From now until its
    // file is handed over, it is answered not finished or given up, or the
    // demo is discarded, it is on its way: a quit counts it, while it is
    // recorded and while its file is being finished.
    virtual void videoStepNumbered(std::int64_t step) = 0;
    // Any thread. A video step whose file is being finished: a stop waits for
    // it until handleVideoStep takes it or videoStepNotFinished says it will
    // not come, and at most videoStepFinishWait; a step still missing then
    // is given up (reported, and counted in the stop's stepsNotSent); should
    // its file still come, it is dropped without a second report. A step is
    // waited for once: told again (by the recording for a start still out at
    // its stop, then by the capture), or after its file came, it was
    // answered not finished or given up, nothing changes.
    virtual void videoStepFinishing(std::int64_t step) = 0;
    // Any thread. A numbered video step that will not come (its clip could
    // not be made; the capture reported why): counted in the stop's
    // stepsNotSent, as a screenshot dropped notSent is.
    virtual void videoStepNotFinished(std::int64_t step) = 0;
    static constexpr std::chrono::seconds videoStepFinishWait{30};
    // Any thread. The stop goes out once every step numbered or handed over
    // before it, and every video step being finished, has reached the
    // service (or been given up). `done`, when given, is
    // called once on a task-pool thread with the outcome; the stop is not
    // finished when the service answered otherwise or could not be reached
    // within the tries.
    virtual void stopSession(const std::string& demoId, const std::string& workspaceId, std::int64_t stepNumber,
                             std::function<void(StopResult result)> done = {}) = 0;
    // Any thread. Goes out at once; steps still on their way are abandoned
    // (the demo is discarded with them).
    virtual void cancelSession(const std::string& demoId, const std::string& workspaceId) = 0;
    // In the turn that stores the new session: one upload task per waiting
    // step, in queue order, then the queue is empty.
    virtual void flushQueue(const DemoSession& session, bool applyZoom) = 0;
};
