#pragma once

#include "Services/API/APIClient.h"
#include "Services/API/RequestRetry.h"
#include "Services/CaptureScreen/CaptureScreenHandler/CaptureResultHandler.h"

#include <cstddef>
#include <memory>

// The recording's step handler over the service API. Uploads run on the
// shared task pool, one task per step. A step that got no answer because the
// service could not be reached is tried again (RequestRetry) and waits as
// what it sends: an image step as its PNG bytes, a video step as its open
// file. An error status is only printed by the client and the step is not
// repeated; a give-up is reported once. The stop waits for the steps
// numbered or handed over before it and for the video steps still being
// finished, and once it has gone out nothing more is sent; a cancel abandons
// them. The requests of one handler (one demo) meet an outage together: they
// share one RetryOutage, so the stop behind failing steps gives up with them.
// Each step still has its own two minutes: one taken late in a long outage
// is not given up at its first failure.
class MainCaptureResultHandler : public CaptureResultHandler,
                                 public std::enable_shared_from_this<MainCaptureResultHandler> {
public:
    explicit MainCaptureResultHandler(APIClient apiClient = APIClient(), RetryPolicy retry = RetryPolicy(),
                                      WaitingStepsLimit waitingLimit = WaitingStepsLimit());
    ~MainCaptureResultHandler() override;

    const std::vector<QueueItem>& eventQueue() override;
    void discardQueue() override;
    void giveUpWithoutSession(std::function<void(StopResult result)> done) override;
    int stepsToGo() override;
    void setStepsToGoChanged(std::function<void()> changed) override;

    void imageStepNumbered(std::int64_t step) override;
    void imageStepDropped(std::int64_t step, StepDrop drop) override;
    void handleImageStep(const ImageStepItem& item, const std::optional<DemoSession>& session,
                         bool applyZoom) override;
    void handleVideoStep(const VideoStepItem& item, const std::optional<DemoSession>& session) override;
    void videoStepNumbered(std::int64_t step) override;
    void videoStepFinishing(std::int64_t step) override;
    void videoStepNotFinished(std::int64_t step) override;
    void stopSession(const std::string& demoId, const std::string& workspaceId, std::int64_t stepNumber,
                     std::function<void(StopResult result)> done = {}) override;
    void cancelSession(const std::string& demoId, const std::string& workspaceId) override;
    void flushQueue(const DemoSession& session, bool applyZoom) override;

    // A click coordinate as the service reads it: the shortest text that
    // reads back as the same double, whole numbers with one decimal place
    // (512 gives "512.0", 100.25 gives "100.25").
    static std::string coordinateText(double value);

    // The steps numbered or handed over for upload and still on their way,
    // shared with the upload tasks (which outlive the handler).
    struct Uploads;

private:
    void startImageTask(ImageStepItem item, DemoSession session, bool applyZoom);
    void startVideoTask(VideoStepItem item, DemoSession session);
    void enqueue(QueueItem item);
    QueueItem dequeueFront();
    void dropQueue();
    // A step handed over after the queue was dropped.
    void handedOverAfterDrop();

    std::vector<QueueItem> eventQueue_;
    std::size_t queuedBytes_ = 0;
    // Set by discardQueue and giveUpWithoutSession: later steps without a
    // session are dropped too; after a give-up they count as not sent.
    bool queueDiscarded_ = false;
    bool discardCountsNotSent_ = false;
    APIClient apiClient_;
    RetryPolicy retry_;
    // The steps' policy: they tell the shared outage, bounded on their own.
    RetryPolicy stepRetry() const;
    WaitingStepsLimit waitingLimit_;
    std::shared_ptr<Uploads> uploads_;
};
