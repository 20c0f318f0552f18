#include "Menu/Screenshot/ScreenshotHandler.h"

#include "Logging/Logger.h"

#include "platform/Dispatch/Dispatch.h"

void ScreenshotHandler::uploadScreenshot(platform::Data imageData, std::string userId, std::string workspaceId,
                                         std::function<void(const std::string&)> completion) const {
    platform::Dispatch::pool().async([apiClient = apiClient_, imageData = std::move(imageData),
                                      userId = std::move(userId), workspaceId = std::move(workspaceId),
                                      completion = std::move(completion)]() mutable {
        std::string screenshotId;
        try {
            screenshotId = apiClient.uploadScreenshot(std::move(imageData), userId, workspaceId);
        } catch (const std::exception& error) {
            reportError(error);
            return;
        }
        if (completion) {
            completion(screenshotId);
        }
    });
}
