/*
 * Runs Settings::loadRemoteSettings end to end against a local scripted service, with the bundle's
 * API_URL pointing at that service and a profile stored in the scoped defaults. A successful
 * answer writes the returned workspace into the stored profile and sets remoteDidLoad. A failing
 * answer makes the load throw, leaves the flag false and keeps the profile's workspace as it was.
 */
#include "Shared/Settings.h"
#include "support/LocalService.h"
#include "support/TestEnvironment.h"

#include "platform/Dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Runs one load on the task pool, as the screens do, and waits for it.
bool loadOnPool(Settings& settings) {
    // 0 means the pool task is still running, 1 that it returned and 2 that it threw; the value is
    // atomic because the pool writes it while the test thread reads it.
    std::atomic<int> outcome{0};
    platform::Dispatch::pool().async([&] {
        try {
            settings.loadRemoteSettings();
            outcome = 1;
        } catch (const std::exception&) {
            outcome = 2;
        }
    });
    EXPECT_TRUE(testing_support::pumpUntil([&] { return outcome != 0; }, std::chrono::seconds(30)));
    // Let the main-queue writes that the load queued run.
    testing_support::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    return outcome == 1;
}

} // namespace

TEST(SettingsRemoteLoadE2ETest, LoadsFromTheServiceAndKeepsTheProfileOnFailure) {
    testing_support::LocalService service;
    testing_support::ScopedDefaults defaults;
    testing_support::ScopedBundle bundle(nlohmann::json{{"API_URL", service.hostPort()}});
    defaults.defaults().set("user.Profile", ProfileResponse{"user-7", "Ada", "ws-7", "ada@example.org"}.encoded());
    auto settings = Settings::make();

    service.script("getSettings", 200, "application/json",
                   R"({"status":"success","data":{"settings":{"workspaceId":"ws-8","recordVideo":true}}})");
    ASSERT_TRUE(loadOnPool(*settings));
    EXPECT_TRUE(settings->remoteDidLoad().get());
    auto profile = ProfileResponse::decode(*defaults.defaults().data("user.Profile"));
    EXPECT_EQ(profile.workspaceId, "ws-8");
    EXPECT_EQ(profile.userId, "user-7");
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["operation"], "getSettings");
    // A null error means the service recorded no error for the request it received.
    EXPECT_EQ(requests[0]["error"], nullptr) << requests[0];

    // The service's own answer names the workspace it was asked for.
    ASSERT_TRUE(loadOnPool(*settings));
    EXPECT_EQ(ProfileResponse::decode(*defaults.defaults().data("user.Profile")).workspaceId, "ws-8");

    service.script("getSettings", 500, "application/json", R"({"status":"error"})");
    // The 500 answer makes the load throw, which loadOnPool turns into false.
    EXPECT_FALSE(loadOnPool(*settings));
    EXPECT_FALSE(settings->remoteDidLoad().get());
    EXPECT_EQ(ProfileResponse::decode(*defaults.defaults().data("user.Profile")).workspaceId, "ws-8");
}
