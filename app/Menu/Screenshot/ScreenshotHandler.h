#pragma once

#include "Services/API/APIClient.h"
#include "Services/API/RequestRetry.h"

#include <functional>
#include <string>

// Uploads the single screenshot flow's image for the signed-in user's
// workspace. Returns at once; the upload runs on the shared task pool. The
// completion gets the screenshot's identifier, on the task's thread, and is
// called only on success. An upload that got no answer because the service
// could not be reached is tried again (RequestRetry); every other failure,
// and a give-up, is reported once and ends the upload, after which `failed`
// is called on the task's thread. Exactly one of the two is called.
class ScreenshotHandler {
public:
    explicit ScreenshotHandler(APIClient apiClient = APIClient(), RetryPolicy retry = RetryPolicy())
        : apiClient_(std::move(apiClient)), retry_(retry) {}

    void uploadScreenshot(platform::Data imageData, std::string userId, std::string workspaceId,
                          std::function<void(const std::string& screenshotId)> completion,
                          std::function<void()> failed = {}) const;

private:
    APIClient apiClient_;
    RetryPolicy retry_;
};
