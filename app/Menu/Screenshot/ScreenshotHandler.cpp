/*
 * Runs one screenshot upload through RequestRetry. Each attempt sends the image with the user and
 * workspace and stores the identifier it gets back. The outcome handler first reports any failure,
 * then calls `failed`, or, when the outcome is done, calls `completion` with that identifier.
 */
#include "Menu/Screenshot/ScreenshotHandler.h"

#include "Logging/Logger.h"
#include "Services/API/RequestRetry.h"

#include <memory>

void ScreenshotHandler::uploadScreenshot(platform::Data imageData, std::string userId, std::string workspaceId,
                                         std::function<void(const std::string&)> completion,
                                         std::function<void()> failed) const {
    // Tried again like a recording's step while the service cannot be
    // reached; the page opens only once the upload was answered.
    auto screenshotId = std::make_shared<std::string>();
    // The identifier sits in a shared string because the attempt closure writes it and the
    // separate outcome closure reads it.
    RequestRetry::start(
        [apiClient = apiClient_, bytes = platform::SharedData(std::move(imageData)), userId = std::move(userId),
         workspaceId = std::move(workspaceId), screenshotId] {
            *screenshotId = apiClient.uploadScreenshot(bytes, userId, workspaceId);
        },
        [screenshotId, completion = std::move(completion), failed = std::move(failed)](RequestRetry::Outcome outcome,
                                                                                      std::exception_ptr failure) {
            RequestRetry::reportFailure(outcome, failure);
            // Any outcome but done goes to `failed`, and an empty callback is skipped;
            // `completion` runs only on done and gets what the last attempt stored.
            if (outcome != RequestRetry::Outcome::done) {
                if (failed) {
                    failed();
                }
            } else if (completion) {
                completion(*screenshotId);
            }
        },
        {}, retry_);
}
