#include "platform/Updater/FeedUpdater.h"

#include "support/ScopedHttpTransport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using platform::FakeHttpTransport;
using platform::UpdateCheckResult;
using Answer = FakeHttpTransport::Answer;

TEST(UpdaterTest, VersionsCompareByNumberPartsNotText) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"1.10.0", "1.9.9", 1}, {"1.0", "1.0.0", 0}, {"2", "10", -1}, {"1.0.1", "1.0", 1},
        {"2rc1", "2", 0},       {"", "0", 0},         {"1.2.3", "1.2.4", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(UpdaterTest, FeedNeedsAVersionAndAnHttpsPage) {
    auto good = platform::parseUpdateFeed(R"({"version":"1.2","downloadPage":"https://example.test/dl","notes":"N"})");
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, (platform::UpdateInfo{"1.2", "https://example.test/dl", "N"}));
    for (const char* bad : {R"({"version":"1.2","downloadPage":"http://example.test/dl"})",
                            R"({"version":"1.2","downloadPage":"file:///bin/sh"})",
                            R"({"version":"","downloadPage":"https://example.test/dl"})",
                            R"({"version":1,"downloadPage":"https://example.test/dl"})", "[]", "not json"}) {
        EXPECT_FALSE(platform::parseUpdateFeed(bad)) << bad;
    }
}

class FeedUpdaterTest : public ::testing::Test {
protected:
    UpdateCheckResult check(const std::string& feedURL = "https://updates.test/feed.json") {
        auto updater = platform::FeedUpdater::make(feedURL, "1.0.0");
        std::optional<UpdateCheckResult> result;
        updater->checkForUpdates([&](const UpdateCheckResult& r) { result = r; });
        EXPECT_FALSE(updater->canCheckForUpdates().get()) << "no second check while one runs";
        int extra = 0;
        updater->checkForUpdates([&](const UpdateCheckResult&) { ++extra; });
        dispatch_.drain();
        EXPECT_EQ(extra, 0);
        EXPECT_TRUE(updater->canCheckForUpdates().get());
        EXPECT_TRUE(result.has_value());
        return result.value_or(UpdateCheckResult{});
    }

    testing_support::ScopedFakeDispatch dispatch_;
    testing_support::ScopedHttpTransport http_;
};

TEST_F(FeedUpdaterTest, NewerAndSameVersionsAreToldApart) {
    http_->answer("/feed.json",
                  Answer::json(200, R"({"version":"1.1.0","downloadPage":"https://updates.test/dl","notes":"New"})"));
    auto newer = check();
    EXPECT_EQ(newer.kind, UpdateCheckResult::Kind::updateAvailable);
    EXPECT_EQ(newer.update->notes, "New");
    ASSERT_EQ(http_->requests("/feed.json").size(), 1u);
    EXPECT_EQ(http_->requests("/feed.json")[0].method, "GET");

    http_->answer("/feed.json", Answer::json(200, R"({"version":"1.0","downloadPage":"https://updates.test/dl"})"));
    EXPECT_EQ(check().kind, UpdateCheckResult::Kind::upToDate);
}

TEST_F(FeedUpdaterTest, FailuresCarryAReason) {
    struct Case {
        const char* name;
        Answer answer;
        const char* reasonPart;
    } cases[] = {
        {"status", Answer::status(503), "503"},
        {"body", Answer::json(200, "{}"), "could not be read"},
        {"network", Answer::error(platform::HttpTransportError::Kind::cannotConnect), "could not be reached"},
    };
    for (const auto& c : cases) {
        http_->answer("/feed.json", c.answer);
        auto result = check();
        EXPECT_EQ(result.kind, UpdateCheckResult::Kind::failed) << c.name;
        EXPECT_NE(result.reason.find(c.reasonPart), std::string::npos) << c.name << ": " << result.reason;
    }
    auto unconfigured = check("");
    EXPECT_EQ(unconfigured.kind, UpdateCheckResult::Kind::failed);
    EXPECT_TRUE(http_->requests().size() == 3u);
}
