/*
 * Runs APIClient end to end against a local TLS service through the live libcurl transport. The
 * fixture points both the API and auth URLs of the bundle at the service's host and port, installs
 * the curl transport for the life of the test, and records reports. Members are built in
 * declaration order, so the service exists before bundle_ reads its address and client_ is
 * constructed after the bundle and transport. One test drives sign-in, two demos and a screenshot,
 * then checks the requests and state the service recorded; the other scripts a redirect, an error
 * status and a slow reply.
 */
#include "Services/API/APIClient.h"
#include "support/LocalService.h"
#include "support/TestEnvironment.h"

#include "platform/Http/CurlHttpTransport.h"

#include <gtest/gtest.h>

namespace {

const std::string kClientId = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

platform::Data bytes(std::string_view text) {
    return platform::Data(text.begin(), text.end());
}

// The live libcurl transport for the life of the object, whatever an
// earlier test installed.
class ScopedCurlTransport {
public:
    // install returns the transport it replaces; that one is kept and reinstalled on destruction,
    // so later tests get back whatever was there before.
    explicit ScopedCurlTransport(platform::CurlHttpTransport::Options options = {})
        : previous_(platform::HttpTransport::install(std::make_shared<platform::CurlHttpTransport>(options))) {}
    ~ScopedCurlTransport() { platform::HttpTransport::install(previous_); }

private:
    std::shared_ptr<platform::HttpTransport> previous_;
};

class APIClientE2ETest : public ::testing::Test {
protected:
    APIClientE2ETest()
        : bundle_(nlohmann::json{{"API_URL", service_.hostPort()}, {"AUTH_URL", service_.hostPort()}}) {}

    // Every request the service recorded for an operation.
    std::vector<nlohmann::json> recorded(const std::string& operation) {
        // Keeps the service's recording order, so index 0 is the first request of that operation.
        std::vector<nlohmann::json> found;
        for (const auto& request : service_.requests()) {
            if (request["operation"] == operation) {
                found.push_back(request);
            }
        }
        return found;
    }

    testing_support::LocalService service_;
    testing_support::ScopedBundle bundle_;
    ScopedCurlTransport transport_;
    testing_support::ScopedRecordingReporter reporter_;
    APIClient client_;
};

} // namespace

TEST_F(APIClientE2ETest, NineOperationsAgainstTheLocalServiceOverTls) {
    // Sign-in: challenge, a poll before the grant, the grant, a poll after it.
    auto challenge = client_.createChallenge();
    EXPECT_FALSE(challenge.codeVerifier.empty());
    // Before the grant the poll must throw a badRequest ClientError whose text names the
    // operation; returning normally counts as a failure.
    try {
        client_.authCheck(kClientId, challenge.codeVerifier);
        ADD_FAILURE() << "granted before the sign-in";
    } catch (const APIClient::ClientError& error) {
        EXPECT_EQ(error.value(), APIClient::ClientError::Case::badRequest);
        EXPECT_EQ(error.text(), "authCheck");
    }
    // grant returns the profile fields that the following poll must echo back.
    auto granted = service_.grant(challenge.codeChallenge);
    ProfileResponse profile = client_.authCheck(kClientId, challenge.codeVerifier);
    EXPECT_EQ(profile.userId, granted["userId"]);
    EXPECT_EQ(profile.name, granted["name"]);
    EXPECT_EQ(profile.email, granted["email"]);
    EXPECT_EQ(client_.getSettings(profile.userId, profile.workspaceId).workspaceId, profile.workspaceId);

    // A demo with an image step and a video step, then stopped.
    auto demoId = client_.startSession("Mac/Desktop é", profile.userId, profile.workspaceId, true);
    ASSERT_TRUE(demoId);
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(5000, 'x');
    // 49169 bytes, not a whole number of 16384-byte pieces; i * 7 truncated to 8 bits keeps the
    // content from repeating every byte.
    platform::Data video(3 * 16384 + 17);
    for (std::size_t i = 0; i < video.size(); ++i) {
        video[i] = static_cast<std::uint8_t>(i * 7);
    }
    // Each upload and stop or cancel prints one status line; the captured text is compared in call
    // order below.
    testing::internal::CaptureStdout();
    // The element text carries quotes, a newline, non-ASCII letters and a stray byte; the check on
    // elementHTML expects it back with only that last byte changed.
    client_.imageStep(bytes(png), *demoId, profile.userId, profile.workspaceId, 1, true, "12.5", "40.0", 800, 600,
                      "AXButton", "Save \"now\"\nüñí \xff");
    client_.videoStep(video, *demoId, profile.userId, profile.workspaceId, 2, 1280, 720);
    client_.stopRecording(*demoId, profile.workspaceId, 2);
    // A second demo, cancelled.
    auto cancelled = client_.startSession("Text Editor", profile.userId, profile.workspaceId, false);
    ASSERT_TRUE(cancelled);
    client_.cancelRecording(*cancelled, profile.workspaceId);
    std::string screenshotId = client_.uploadScreenshot(bytes(png), profile.userId, profile.workspaceId);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "image step status ok\nvideo step status ok\nstop session is ok\ncancel session is ok\n"
              "screenshot status ok\n");
    EXPECT_TRUE(reporter_.reporter().reports().empty());

    // The service's own parsers accepted every request.
    for (const auto& request : service_.requests()) {
        EXPECT_TRUE(request["error"].is_null()) << request.dump();
        EXPECT_EQ(request["httpVersion"], "HTTP/1.1");
        EXPECT_FALSE(testing_support::LocalService::headerOf(request, "Expect"));
    }
    // Each multipart upload was sent once, chunked, with no Content-Length header.
    for (const char* multipart : {"imageStep", "videoStep", "uploadScreenshot"}) {
        auto sent = recorded(multipart);
        ASSERT_EQ(sent.size(), 1u) << multipart;
        EXPECT_TRUE(sent[0]["chunked"].get<bool>()) << multipart;
        EXPECT_FALSE(testing_support::LocalService::headerOf(sent[0], "Content-Length")) << multipart;
    }

    auto state = service_.state();
    nlohmann::json stopped, discarded;
    // The demo whose id matches demoId goes to stopped; any other goes to discarded, a later one
    // overwriting an earlier one.
    for (const auto& demo : state["demos"]) {
        (demo["id"] == *demoId ? stopped : discarded) = demo;
    }
    EXPECT_EQ(stopped["status"], "stopped");
    EXPECT_EQ(stopped["domainName"], "Mac/Desktop é");
    EXPECT_EQ(stopped["shared"], true);
    EXPECT_EQ(stopped["finalStepNumber"], 2);
    ASSERT_EQ(stopped["steps"].size(), 2u) << stopped.dump();
    EXPECT_EQ(stopped["steps"][0]["kind"], "image");
    EXPECT_EQ(stopped["steps"][0]["size"], png.size());
    EXPECT_EQ(stopped["steps"][0]["fields"]["elementHTML"], "Save \"now\"\nüñí \xEF\xBF\xBD");
    EXPECT_EQ(stopped["steps"][1]["kind"], "video");
    EXPECT_EQ(stopped["steps"][1]["size"], video.size());
    EXPECT_EQ(discarded["id"], *cancelled);
    EXPECT_EQ(discarded["status"], "cancelled");
    ASSERT_EQ(state["screenshots"].size(), 1u);
    EXPECT_EQ(state["screenshots"][0]["id"], screenshotId);
    EXPECT_EQ(state["screenshots"][0]["size"], png.size());
}

TEST_F(APIClientE2ETest, ScriptedAnswersRedirectsAndSilence) {
    // A redirect is not followed: startSession sees an undocumented 302 and reports it.
    service_.script({.operation = "startSession", .status = 302, .contentType = std::nullopt, .body = "",
                     .headers = {{"Location", service_.baseUrl() + "/extension/start"}}});
    // The client does not follow the Location: it returns nullopt, the service records a single
    // request, and exactly one report is tagged with the client's file.
    EXPECT_EQ(client_.startSession("Mac Desktop", "u", "w", true), std::nullopt);
    EXPECT_EQ(recorded("startSession").size(), 1u);
    auto reports = reporter_.reporter().reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].extras["file"], "Services/API/APIClient");

    // An error status is printed and the upload returns.
    service_.script("imageStep", 503, "text/plain", "busy");
    testing::internal::CaptureStdout();
    client_.imageStep(bytes("\x89PNG"), "d", "u", "w", 1, false, "1.0", "2.0", 1, 1, "", "");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(printed.starts_with("image step status 503\nimage step payload UndocumentedPayload(headerFields: ["))
        << printed;

    // A service that goes silent longer than the idle time-out fails the call.
    APIClient impatient(APIClient::Options{.makeBoundary = {}, .requestIdleTimeout = std::chrono::milliseconds(500)});
    service_.script("getSettings", 200, "application/json", R"({"data":{"settings":{"workspaceId":"w"}}})", 3000);
    EXPECT_THROW(impatient.getSettings("u", "w"), OpenAPIRuntime::ClientRuntimeError);
}
