#include "support/LocalService.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

using testing_support::LocalService;

TEST(LocalServiceE2ETest, StartsScriptsAndRecords) {
    auto readCaVariable = [] {
        const char* value = std::getenv("QUORVANE_CA_FILE");
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    // Captured before the service starts, so the end of the test can compare against whatever was
    // there, including no variable at all.
    const auto before = readCaVariable();
    std::string caFile;
    {
        LocalService service;
        caFile = service.caFile();
        ASSERT_GT(service.port(), 0);
        EXPECT_EQ(service.hostPort(), "127.0.0.1:" + std::to_string(service.port()));
        EXPECT_EQ(readCaVariable(), caFile);
        EXPECT_TRUE(std::filesystem::is_regular_file(caFile));

        service.script("createChallenge", 503, "text/plain", "try later");
        const std::vector<std::string> accept = {"Accept: application/json"};
        auto scripted = service.call("GET", "/api/sidecar/auth/pkce-challenge/generate", {}, accept);
        EXPECT_EQ(scripted.status, 503);
        EXPECT_EQ(scripted.body, "try later");

        // The same call made again is expected to reach the real handler, so a script is used
        // once.
        auto real = service.call("GET", "/api/sidecar/auth/pkce-challenge/generate", {}, accept);
        ASSERT_EQ(real.status, 200);
        auto challenge = nlohmann::json::parse(real.body)["data"]["codeChallenge"].get<std::string>();
        auto profile = service.grant(challenge, "signup");
        EXPECT_FALSE(profile["userId"].get<std::string>().empty());
        EXPECT_EQ(service.state()["grants"][0]["status"], "granted");

        auto requests = service.requests();
        // Only the two calls count as requests, so grant() is not expected to be recorded as one.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0]["operation"], "createChallenge");
        EXPECT_EQ(requests[0]["method"], "GET");
        // The header was sent as "Accept" and is looked up as "accept", so the lookup is expected
        // to ignore case.
        EXPECT_EQ(LocalService::headerOf(requests[0], "accept"), "application/json");
        EXPECT_EQ(LocalService::bodyOf(requests[0]), "");

        service.reset();
        EXPECT_TRUE(service.requests().empty());
        EXPECT_TRUE(service.state()["grants"].empty());
    }
    EXPECT_EQ(readCaVariable(), before);
    EXPECT_FALSE(std::filesystem::exists(caFile));
}
