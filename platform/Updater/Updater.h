#pragma once

#include "platform/Observable/Published.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// What the update feed says about the newest release.
struct UpdateInfo {
    std::string version;
    std::string downloadPage;  // an https address the user opens in the browser
    std::string notes;
    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// The answer of one check.
struct UpdateCheckResult {
    enum class Kind { updateAvailable, upToDate, failed };
    Kind kind = Kind::failed;
    std::optional<UpdateInfo> update;  // with updateAvailable and upToDate
    std::string reason;                // with failed: what went wrong, for the user
};

// Finds out whether a newer release exists. It only reads the feed: it never
// downloads or runs anything; a newer release is offered as a page to open.
class Updater {
public:
    using Completion = std::function<void(const UpdateCheckResult&)>;
    virtual ~Updater() = default;

    // Whether a check may start now: false while one runs.
    virtual Published<bool>& canCheckForUpdates() = 0;
    // Starts a check. The completion runs once, on the main thread. Ignored,
    // without a completion, while a check runs.
    virtual void checkForUpdates(Completion completion) = 0;
};

// Compares dotted release numbers ("1.10.0" > "1.9"); missing parts count as
// 0 and a part's leading digits are what counts ("2rc1" reads as 2).
int compareVersions(const std::string& a, const std::string& b);

// Reads a feed document ({"version", "downloadPage", "notes"}); nothing when
// it is not such a document or its page is not an https address.
std::optional<UpdateInfo> parseUpdateFeed(const std::string& body);

} // namespace platform
