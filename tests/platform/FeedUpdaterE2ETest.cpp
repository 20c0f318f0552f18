/*
 * Runs the update check end to end against the local service over HTTPS. A FeedUpdater made for
 * version 1.0.0 first reports up to date. After the control endpoint publishes 1.2.0 with notes,
 * it offers that version, the notes and the service's download page.
 */
#include "platform/Updater/FeedUpdater.h"

#include "support/LocalService.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using platform::UpdateCheckResult;

// The update check against the local service's release feed, over HTTPS.
TEST(FeedUpdaterE2ETest, TheFeedsVersionDecidesAndItsDownloadPageIsOffered) {
    testing_support::LocalService service;
    testing_support::ScopedFakeDispatch dispatch;
    auto updater = platform::FeedUpdater::make(service.baseUrl() + "/updates/feed.json", "1.0.0");
    // Results arrive through the fake dispatch, so draining it makes each check synchronous; if no
    // callback ran, the check returns a default-constructed result.
    auto check = [&] {
        std::optional<UpdateCheckResult> result;
        updater->checkForUpdates([&](const UpdateCheckResult& r) { result = r; });
        dispatch.drain();
        return result.value_or(UpdateCheckResult{});
    };

    auto current = check();
    EXPECT_EQ(current.kind, UpdateCheckResult::Kind::upToDate) << current.reason;

    ASSERT_EQ(service.call("POST", "/__control/update", R"({"version": "1.2.0", "notes": "Faster uploads."})").status,
              200);
    auto newer = check();
    ASSERT_EQ(newer.kind, UpdateCheckResult::Kind::updateAvailable) << newer.reason;
    EXPECT_EQ(newer.update->version, "1.2.0");
    EXPECT_EQ(newer.update->notes, "Faster uploads.");
    EXPECT_EQ(newer.update->downloadPage, service.baseUrl() + "/download");
}
