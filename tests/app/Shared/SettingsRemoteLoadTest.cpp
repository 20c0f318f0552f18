/*
 * Drives Settings::loadRemoteSettings on the test thread against a fake HTTP transport, with fake
 * dispatch so the main queue runs only when the test drains it. A load reads the stored
 * user.Profile and sends its userId and workspaceId to /extension/settings. On success it writes
 * the returned workspaceId back into the profile and keeps the other fields. Through the main
 * queue, a successful load gives subscribers of remoteDidLoad false and then true, while a failed
 * one gives only false and leaves the profile untouched.
 */
#include "Logging/Logger.h"
#include "Shared/Settings.h"
#include "support/ScopedHttpTransport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using platform::FakeHttpTransport;

namespace {

// The fake transport matches both its scripted answers and its recorded requests against this
// path.
constexpr const char* settingsPath = "/extension/settings";

// Builds a 200 answer in the shape a load accepts: status success, with the workspace under
// data.settings.workspaceId.
FakeHttpTransport::Answer settingsAnswer(const std::string& workspaceId) {
    nlohmann::json body = {{"status", "success"}, {"data", {{"settings", {{"workspaceId", workspaceId}}}}}};
    return FakeHttpTransport::Answer::json(200, body.dump());
}

class SettingsRemoteLoadTest : public ::testing::Test {
protected:
    void storeProfile(const std::string& userId, const std::string& workspaceId) {
        defaults.defaults().set("user.Profile", ProfileResponse{userId, "Ada", workspaceId, "ada@example.org"}.encoded());
    }
    ProfileResponse stored() { return ProfileResponse::decode(*defaults.defaults().data("user.Profile")); }

    // Runs a load as the pool would and the main queue afterwards; returns
    // every value remoteDidLoad took, in order.
    std::vector<bool> load(bool expectThrow) {
        std::vector<bool> seen;
        auto token = settings->remoteDidLoad().subscribe([&](bool value) { seen.push_back(value); });
        if (expectThrow) {
            EXPECT_ANY_THROW(settings->loadRemoteSettings());
        } else {
            EXPECT_NO_THROW(settings->loadRemoteSettings());
        }
        dispatch.main().runUntilIdle();
        return seen;
    }

    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedDefaults defaults;
    testing_support::ScopedBundle bundle{nlohmann::json{{"API_URL", "api.example"}}};
    testing_support::ScopedHttpTransport http;
    std::shared_ptr<Settings> settings = Settings::make();
};

} // namespace

TEST_F(SettingsRemoteLoadTest, SuccessWritesTheNamedWorkspaceAndSetsTheFlag) {
    storeProfile("u-1", "w-old");
    http.fake().answer(settingsPath, settingsAnswer("w-new"));
    EXPECT_EQ(load(false), (std::vector<bool>{false, true}));
    auto profile = stored();
    EXPECT_EQ(profile.workspaceId, "w-new");
    EXPECT_EQ(profile.userId, "u-1");
    EXPECT_EQ(profile.name, "Ada");
    EXPECT_EQ(profile.email, "ada@example.org");
    auto request = http.fake().requests(settingsPath).at(0);
    // The query carries the ids of the profile as it was stored before the answer replaced its
    // workspace.
    EXPECT_NE(request.query.find("userId=u-1"), std::string::npos) << request.query;
    EXPECT_NE(request.query.find("workspaceId=w-old"), std::string::npos) << request.query;
}

TEST_F(SettingsRemoteLoadTest, FailuresLeaveTheFlagFalseAndTheWorkspaceUnchanged) {
    // No profile: fails before any request.
    EXPECT_EQ(load(true), (std::vector<bool>{false}));
    EXPECT_TRUE(http.fake().requests().empty());

    storeProfile("u-1", "w-old");
    http.fake().answer(settingsPath, settingsAnswer("w-new"));
    EXPECT_EQ(load(false), (std::vector<bool>{false, true}));

    // The success above changed the workspace to w-new, so the profile is stored again before the
    // failure cases run.
    storeProfile("u-1", "w-old");
    // A server error, a success answer with no data and a failed connection each make the load
    // throw and keep w-old.
    for (auto answer : {FakeHttpTransport::Answer::json(500, R"({"status":"error"})"),
                        FakeHttpTransport::Answer::json(200, R"({"status":"success"})"),
                        FakeHttpTransport::Answer::error(platform::HttpTransportError::Kind::cannotConnect)}) {
        http.fake().answer(settingsPath, answer);
        EXPECT_EQ(load(true), (std::vector<bool>{false}));
        EXPECT_FALSE(settings->remoteDidLoad().get());
        EXPECT_EQ(stored().workspaceId, "w-old");
    }
}

TEST_F(SettingsRemoteLoadTest, AnotherSignInDuringTheLoadIsLeftAlone) {
    storeProfile("u-1", "w-1");
    // The handler runs while the request is out, so the stored profile changes between the load
    // reading it and the answer arriving.
    http.fake().setHandler([&](const FakeHttpTransport::SentRequest&) -> std::optional<FakeHttpTransport::Answer> {
        storeProfile("u-2", "w-2");  // someone else signs in while the request is out
        return settingsAnswer("w-1-remote");
    });
    // Because the stored profile changed during the load, the load throws and the newer user's
    // profile is left as it is.
    EXPECT_EQ(load(true), (std::vector<bool>{false}));
    EXPECT_EQ(stored().userId, "u-2");
    EXPECT_EQ(stored().workspaceId, "w-2");
}

TEST_F(SettingsRemoteLoadTest, OverlappingLoadsOfTheSameUserBothSucceed) {
    storeProfile("u-1", "w-old");
    bool nested = false;
    // The nested load runs inside the first load's request and finishes first; both loads succeed,
    // which gives false, false, true, true.
    http.fake().setHandler([&](const FakeHttpTransport::SentRequest&) -> std::optional<FakeHttpTransport::Answer> {
        if (!nested) {
            nested = true;
            settings->loadRemoteSettings();  // a second load completes inside the first
        }
        return settingsAnswer("w-new");
    });
    EXPECT_EQ(load(false), (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(stored().workspaceId, "w-new");
}

TEST_F(SettingsRemoteLoadTest, StartedLoadRunsOnThePoolAndReportsAFailureOnTheMainThreadFromTheCaller) {
    struct Case {
        const char* name;
        std::optional<FakeHttpTransport::Answer> answer;  // none: no stored profile
        std::vector<bool> flags;
    };
    const std::vector<Case> cases{
        {"success", settingsAnswer("w-new"), {false, true}},
        {"no profile", std::nullopt, {false}},
        {"status 500", FakeHttpTransport::Answer::json(500, R"({"status":"error"})"), {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Collects error reports for this case only.
        testing_support::ScopedRecordingReporter reporter;
        // Each case starts with no profile, so the no profile case fails before it sends any
        // request.
        defaults.defaults().remove("user.Profile");
        if (c.answer) {
            storeProfile("u-1", "w-old");
            http.fake().answer(settingsPath, *c.answer);
        }
        std::vector<bool> seen;
        auto token = settings->remoteDidLoad().subscribe([&](bool value) { seen.push_back(value); });
        auto requests = http.fake().requests().size();

        // The call site is passed in so that a failure report carries this file and line, which
        // the checks below compare.
        const auto site = std::source_location::current();
        settings->startLoadingRemoteSettings(site);
        // Nothing is asked on the calling thread.
        EXPECT_EQ(http.fake().requests().size(), requests);
        // Draining the pool runs the load itself; the flag writes and any failure report are left
        // queued for the main thread.
        dispatch.pool().runUntilIdle();
        // The pool has run; the failure is not reported before the main thread turns.
        EXPECT_TRUE(reporter.reporter().reports().empty());
        dispatch.main().runUntilIdle();

        EXPECT_EQ(seen, c.flags);
        auto reports = reporter.reporter().reports();
        // The last flag value shows whether the load succeeded: a success reports nothing, and a
        // failure makes exactly one report.
        if (c.flags.back()) {
            EXPECT_TRUE(reports.empty());
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].extras["file"], reportFilePath(site.file_name()));
            EXPECT_EQ(reports[0].extras["line"], static_cast<int>(site.line()));
        }
    }
}
