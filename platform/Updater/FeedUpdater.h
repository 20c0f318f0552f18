#pragma once

#include "platform/Updater/Updater.h"

#include <memory>
#include <string>

namespace platform {

// The live updater: one GET of the feed address through the process's HTTP
// transport, on the task pool; the answer is compared with the running
// version on the main thread.
class FeedUpdater : public Updater, public std::enable_shared_from_this<FeedUpdater> {
public:
    // An empty feed address makes every check fail with a clear reason.
    static std::shared_ptr<FeedUpdater> make(std::string feedURL, std::string currentVersion);

    Published<bool>& canCheckForUpdates() override { return canCheck_; }
    void checkForUpdates(Completion completion) override;

private:
    FeedUpdater(std::string feedURL, std::string currentVersion)
        : feedURL_(std::move(feedURL)), currentVersion_(std::move(currentVersion)) {}
    UpdateCheckResult fetch() const;

    std::string feedURL_;
    std::string currentVersion_;
    Published<bool> canCheck_{true, WrittenOn::mainThread};
};

} // namespace platform
