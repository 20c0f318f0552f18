/*
 * Tests Settings::loadRemoteSettings. It reads the stored profile, asks the settings endpoint
 * using the profile's userId and workspaceId, and writes the returned workspaceId back into the
 * profile. The remoteDidLoad flag is set through the main queue. The fixture provides fake
 * dispatch, isolated defaults, a bundle giving API_URL, and a fake HTTP transport, and creates a
 * fresh Settings object per test. The tests cover success, the failure paths, a different sign-in
 * during the request, and a load nested inside another.
 */
#include "Settings/Settings.h"
#include "support/ScopedHttpTransport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using platform::FakeHttpTransport;

namespace {

constexpr const char* settingsPath = "/extension/settings";

// Builds a 200 reply in the success envelope, with the workspace at data.settings.workspaceId.
FakeHttpTransport::Answer settingsAnswer(const std::string& workspaceId) {
    nlohmann::json body = {{"status", "success"}, {"data", {{"settings", {{"workspaceId", workspaceId}}}}}};
    return FakeHttpTransport::Answer::json(200, body.dump());
}

class SettingsRemoteLoadTest : public ::testing::Test {
protected:
    void storeProfile(const std::string& userId, const std::string& workspaceId) {
        defaults.defaults().set("user.Profile", ProfileResponse{userId, "Ada", workspaceId, "ada@example.org"}.encoded());
    }
    // Expects a stored profile; it dereferences the stored data without checking for it.
    ProfileResponse stored() { return ProfileResponse::decode(*defaults.defaults().data("user.Profile")); }

    // Runs a load as the pool would and the main queue afterwards; returns
    // every value remoteDidLoad took, in order.
    std::vector<bool> load(bool expectThrow) {
        std::vector<bool> seen;
        // The subscriber sees the flag's first value as well as later writes, which is why every
        // expected list starts with false.
        auto token = settings->remoteDidLoad().subscribe([&](bool value) { seen.push_back(value); });
        if (expectThrow) {
            EXPECT_ANY_THROW(settings->loadRemoteSettings());
        } else {
            EXPECT_NO_THROW(settings->loadRemoteSettings());
        }
        // The flag is written on the main queue, so the queue must run before the values are
        // returned.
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
    // false while loading, then true once the workspace is stored.
    EXPECT_EQ(load(false), (std::vector<bool>{false, true}));
    auto profile = stored();
    EXPECT_EQ(profile.workspaceId, "w-new");
    EXPECT_EQ(profile.userId, "u-1");
    EXPECT_EQ(profile.name, "Ada");
    EXPECT_EQ(profile.email, "ada@example.org");
    auto request = http.fake().requests(settingsPath).at(0);
    // The request is sent with the profile's ids as they were before the load, including the old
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

    // Resets the workspace the successful load replaced, so each failure below can be checked
    // against w-old.
    storeProfile("u-1", "w-old");
    // A server error, a success reply without data, and a connection failure each make the load
    // throw without setting the flag or changing the workspace.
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
    http.fake().setHandler([&](const FakeHttpTransport::SentRequest&) -> std::optional<FakeHttpTransport::Answer> {
        // Stores another user's profile while the request is being answered, before the reply
        // reaches Settings.
        storeProfile("u-2", "w-2");  // someone else signs in while the request is out
        return settingsAnswer("w-1-remote");
    });
    // The reply belongs to u-1, so the load fails and u-2's profile keeps its own workspace.
    EXPECT_EQ(load(true), (std::vector<bool>{false}));
    EXPECT_EQ(stored().userId, "u-2");
    EXPECT_EQ(stored().workspaceId, "w-2");
}

TEST_F(SettingsRemoteLoadTest, OverlappingLoadsOfTheSameUserBothSucceed) {
    storeProfile("u-1", "w-old");
    bool nested = false;
    http.fake().setHandler([&](const FakeHttpTransport::SentRequest&) -> std::optional<FakeHttpTransport::Answer> {
        if (!nested) {
            nested = true;
            // The nested load runs entirely while the outer request is being answered, so both
            // loads see the same user.
            settings->loadRemoteSettings();  // a second load completes inside the first
        }
        return settingsAnswer("w-new");
    });
    // Each load contributes a false and then a true; the workspace ends up as the value both
    // replies carried.
    EXPECT_EQ(load(false), (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(stored().workspaceId, "w-new");
}
