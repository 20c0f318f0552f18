/*
 * Runs at most one update check at a time. checkForUpdates clears canCheck_, and fetch does the
 * blocking GET on the task pool. The result then goes back to the main thread, where canCheck_ is
 * set again before the completion runs. Each failure arrives as a failed result with a reason,
 * never as an exception.
 */
#include "platform/Updater/FeedUpdater.h"

#include "platform/Dispatch/Dispatch.h"
#include "platform/Http/HttpTransport.h"

#include <string>

namespace platform {

std::shared_ptr<FeedUpdater> FeedUpdater::make(std::string feedURL, std::string currentVersion) {
    // std::make_shared cannot reach the private constructor, and shared ownership is needed for
    // shared_from_this.
    return std::shared_ptr<FeedUpdater>(new FeedUpdater(std::move(feedURL), std::move(currentVersion)));
}

void FeedUpdater::checkForUpdates(Completion completion) {
    if (!canCheck_.get()) {
        return;
    }
    canCheck_.set(false);
    // self keeps the updater alive until both queued tasks have run, even if the caller drops its
    // pointer.
    auto self = shared_from_this();
    Dispatch::pool().async([self, completion = std::move(completion)] {
        UpdateCheckResult result = self->fetch();
        Dispatch::main().async([self, completion, result] {
            // This is set before the completion runs, so the completion may start another check.
            self->canCheck_.set(true);
            if (completion) {
                completion(result);
            }
        });
    });
}

UpdateCheckResult FeedUpdater::fetch() const {
    UpdateCheckResult result;
    if (feedURL_.empty()) {
        result.reason = "No update feed is configured.";
        return result;
    }
    HttpRequest request;
    request.method = "GET";
    request.url = feedURL_;
    request.headerFields = {{"Accept", "application/json"}};
    request.idleTimeout = std::chrono::seconds(30);
    HttpResponse response;
    try {
        response = HttpTransport::shared()->send(request);
    } catch (const std::exception& error) {
        result.reason = std::string("The update server could not be reached: ") + error.what();
        return result;
    }
    if (response.statusCode != 200) {
        result.reason = "The update server answered with status " + std::to_string(response.statusCode) + ".";
        return result;
    }
    auto info = parseUpdateFeed(std::string(response.body.begin(), response.body.end()));
    if (!info) {
        result.reason = "The update server's answer could not be read.";
        return result;
    }
    // Example: feed "1.10" against running "1.9" compares [1,10] with [1,9] and gives
    // updateAvailable. An equal or older feed version gives upToDate.
    result.kind = compareVersions(info->version, currentVersion_) > 0 ? UpdateCheckResult::Kind::updateAvailable
                                                                       : UpdateCheckResult::Kind::upToDate;
    result.update = std::move(info);
    return result;
}

} // namespace platform
