#pragma once

#include "Services/API/APIClient.h"

#include <functional>
#include <string>

// Uploads the single screenshot flow's image for the signed-in user's
// workspace. Returns at once; the upload runs on the shared task pool. The
// completion gets the screenshot's identifier, on the task's thread, and is
// called only on success: every failure is reported and ends the upload.
class ScreenshotHandler {
public:
    explicit ScreenshotHandler(APIClient apiClient = APIClient()) : apiClient_(std::move(apiClient)) {}

    void uploadScreenshot(platform::Data imageData, std::string userId, std::string workspaceId,
                          std::function<void(const std::string& screenshotId)> completion) const;

private:
    APIClient apiClient_;
};
