#pragma once

#include "Services/API/APIClient.h"
#include "Services/CaptureScreen/CaptureScreenHandler/CaptureResultHandler.h"

#include <memory>

// The recording's step handler over the service API. Uploads run on the
// shared task pool, one task per step, each tried once: a failure in transport
// is reported, an error status is only printed by the client, and the step is
// dropped either way.
class MainCaptureResultHandler : public CaptureResultHandler,
                                 public std::enable_shared_from_this<MainCaptureResultHandler> {
public:
    explicit MainCaptureResultHandler(APIClient apiClient = APIClient()) : apiClient_(std::move(apiClient)) {}

    std::vector<QueueItem>& eventQueue() override { return eventQueue_; }

    void handleImageStep(const ImageStepItem& item, const std::optional<DemoSession>& session,
                         bool applyZoom) override;
    void handleVideoStep(const VideoStepItem& item, const std::optional<DemoSession>& session) override;
    void stopSession(const std::string& demoId, const std::string& workspaceId, std::int64_t stepNumber) override;
    void cancelSession(const std::string& demoId, const std::string& workspaceId) override;
    void flushQueue(const DemoSession& session, bool applyZoom) override;

    // A click coordinate as the service reads it: the shortest text that
    // reads back as the same double, whole numbers with one decimal place
    // (512 gives "512.0", 100.25 gives "100.25").
    static std::string coordinateText(double value);

private:
    void startImageTask(ImageStepItem item, DemoSession session, bool applyZoom);
    void startVideoTask(VideoStepItem item, DemoSession session);

    std::vector<QueueItem> eventQueue_;
    APIClient apiClient_;
};
