/*
 * Tests APIClient against a fake HTTP transport, a scoped bundle that supplies API_URL and
 * AUTH_URL, and a recording error reporter, all owned by the fixture. Each test registers canned
 * answers per path, calls one or more client methods, then checks the exact requests that were
 * sent, including URL, method, headers, declared length and body bytes. The outcome helper turns
 * every call into one comparable string: the returned value, a ClientError code with an optional
 * status, or a runtime cause with its decoding kind and key path. Standard output is captured
 * around calls because several methods print status lines, and some tests compare that output
 * exactly.
 */
#include "Services/API/APIClient.h"
#include "Services/API/generated/Client.h"
#include "support/MultipartReader.h"
#include "support/ScopedHttpTransport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

using platform::FakeHttpTransport;
using Answer = FakeHttpTransport::Answer;
using ClientError = APIClient::ClientError;
using OpenAPIRuntime::ClientRuntimeError;

namespace {

// Handed to the client through Options::makeBoundary in place of a random boundary, so multipart
// bodies can be compared byte for byte with literal text.
const std::string kBoundary = "QuorvaneFormBound_01234567890123456789";

// Gives each runtime cause its enumerator's name, so that failures read as words in the compared
// strings.
std::string causeName(ClientRuntimeError::Cause cause) {
    switch (cause) {
    case ClientRuntimeError::Cause::encodingFailed: return "encodingFailed";
    case ClientRuntimeError::Cause::multipartRuleBroken: return "multipartRuleBroken";
    case ClientRuntimeError::Cause::invalidRequestURL: return "invalidRequestURL";
    case ClientRuntimeError::Cause::transportFailed: return "transportFailed";
    case ClientRuntimeError::Cause::unexpectedContentType: return "unexpectedContentType";
    case ClientRuntimeError::Cause::missingBody: return "missingBody";
    case ClientRuntimeError::Cause::decodingFailed: return "decodingFailed";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

// What a call did, as one comparable text.
std::string outcome(const std::function<std::string()>& call) {
    // A normal return passes through as it is. Any exception other than these two error types is
    // not caught here and fails the test.
    try {
        return call();
    } catch (const ClientError& error) {
        // The error's numeric code comes first. A status is added only for the error case, which
        // gives texts such as "ClientError 0 status 500" next to a bare "ClientError 3".
        std::string text = "ClientError " + std::to_string(error.code());
        if (error.value() == ClientError::Case::error) {
            text += " status " + std::to_string(error.statusCode());
        }
        return text;
    } catch (const ClientRuntimeError& error) {
        std::string text = "runtime " + causeName(error.cause());
        // Rethrowing the stored exception is the only way to reach its concrete type. Only a
        // DecodingError adds text, and any other underlying error is dropped silently.
        if (auto underlying = error.underlyingError()) {
            try {
                std::rethrow_exception(underlying);
            } catch (const platform::DecodingError& decoding) {
                // An error at the document root has an empty path, which leaves a trailing space,
                // as in "runtime decodingFailed data corrupted ".
                text += " " + std::string(platform::DecodingError::kindName(decoding.kind())) + " " + decoding.pathText();
            } catch (...) {
            }
        }
        return text;
    }
}

class APIClientTest : public ::testing::Test {
protected:
    // The bundle, transport and reporter members are declared before client_, so they are built
    // before the client and destroyed after it. The boundary maker always returns kBoundary.
    APIClientTest()
        : bundle_(nlohmann::json{{"API_URL", "api.test"}, {"AUTH_URL", "auth.test"}}),
          client_(APIClient::Options{.makeBoundary = [] { return kBoundary; }}) {}

    // EXPECT_EQ does not stop the test on a count mismatch. When nothing was sent, a default
    // SentRequest is returned, so the checks that follow fail instead of reading an empty vector.
    FakeHttpTransport::SentRequest onlyRequest() {
        auto sent = http_->requests();
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? FakeHttpTransport::SentRequest{} : sent.front();
    }

    testing_support::ScopedBundle bundle_;
    testing_support::ScopedHttpTransport http_;
    testing_support::ScopedRecordingReporter reporter_;
    APIClient client_;
};

// Copies the characters as raw bytes, so test images and videos can be written as short literals.
platform::Data bytes(std::string_view text) {
    return platform::Data(text.begin(), text.end());
}

} // namespace

// JSON bodies are compared as exact bytes. Keys come out sorted and pretty-printed with " : ", a
// slash is escaped as "\/", and the invalid byte 0xFF in the workspace id becomes EF BF BD, the
// UTF-8 replacement character.
TEST_F(APIClientTest, JsonBodiesAreExactBytesWithTheirHeaders) {
    struct Case {
        std::string path;
        std::function<void(const APIClient&)> call;
        std::string body;
        std::string url;
        std::chrono::milliseconds idleTimeout;
    };
    // Extension calls carry a 60 s idle timeout. The auth grant goes to the AUTH_URL host with a
    // 300 s idle timeout.
    std::vector<Case> cases = {
        {"/extension/start",
         [](const APIClient& c) { c.startSession("Mac/Desk \"top\"", "u1", "w\xff" "1", true); },
         "{\n  \"demoSource\" : \"MacOS\",\n  \"domainName\" : \"Mac\\/Desk \\\"top\\\"\",\n  \"domainURL\" : \"Desktop\",\n"
         "  \"shared\" : true,\n  \"userId\" : \"u1\",\n  \"workspaceId\" : \"w\xEF\xBF\xBD" "1\"\n}",
         "https://api.test/extension/start", std::chrono::seconds(60)},
        {"/extension/stop", [](const APIClient& c) { c.stopRecording("d1", "w1", 12); },
         "{\n  \"demoId\" : \"d1\",\n  \"stepNumber\" : 12,\n  \"workspaceId\" : \"w1\"\n}",
         "https://api.test/extension/stop", std::chrono::seconds(60)},
        {"/extension/cancel", [](const APIClient& c) { c.cancelRecording("d1", "w1"); },
         "{\n  \"demoId\" : \"d1\",\n  \"workspaceId\" : \"w1\"\n}", "https://api.test/extension/cancel",
         std::chrono::seconds(60)},
        {"/api/sidecar/auth/grant", [](const APIClient& c) { outcome([&] { c.authCheck("CLIENT", "véri\nfier"); return ""; }); },
         "{\n  \"clientId\" : \"CLIENT\",\n  \"codeVerifier\" : \"véri\\nfier\"\n}",
         "https://auth.test/api/sidecar/auth/grant", std::chrono::seconds(300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Clearing drops both the recorded requests and the earlier answers, so each case sees
        // exactly one request.
        http_->clear();
        // The start endpoint is answered with 201 because a 200 from it counts as undocumented
        // (see the rows test).
        http_->answer(c.path, Answer::json(c.path == "/extension/start" ? 201 : 200, "{}"));
        // The output is captured and thrown away, only so that printed status lines do not clutter
        // the test log.
        testing::internal::CaptureStdout();
        c.call(client_);
        testing::internal::GetCapturedStdout();
        auto sent = onlyRequest();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.url, c.url);
        EXPECT_EQ(sent.body, c.body);
        // The header list must match exactly, in this order. Content-Length must equal the body's
        // byte count, so for the grant body a two-byte é counts as two.
        EXPECT_EQ(sent.headerFields, (platform::HttpHeaderFields{{"Accept", "application/json"},
                                                                 {"Content-Type", "application/json; charset=utf-8"},
                                                                 {"Content-Length", std::to_string(c.body.size())}}));
        EXPECT_EQ(sent.declaredLength, c.body.size());
        EXPECT_EQ(sent.idleTimeout, c.idleTimeout);
    }
}

// The screenshot form has four parts in a fixed order: userId, workspaceId, a file part named
// someFile.jpeg typed image/jpeg whatever its bytes are, and destinationType "screenshots".
TEST_F(APIClientTest, ScreenshotMultipartBodyIsExactBytes) {
    http_->answer("/image/upload", Answer::json(200, R"({"data":{"screenshotId":"s1"}})"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(client_.uploadScreenshot(bytes("PNG"), "u1", "w1"), "s1");
    testing::internal::GetCapturedStdout();
    auto sent = onlyRequest();
    const std::string B = kBoundary;
    // In each part, headers are lowercase and alphabetical, with filename written before name. The
    // closing delimiter "--B--" is followed by two CRLF pairs.
    EXPECT_EQ(sent.body,
              "--" + B + "\r\ncontent-disposition: form-data; name=\"userId\"\r\ncontent-length: 2\r\n"
              "content-type: text/plain\r\n\r\nu1\r\n"
              "--" + B + "\r\ncontent-disposition: form-data; name=\"workspaceId\"\r\ncontent-length: 2\r\n"
              "content-type: text/plain\r\n\r\nw1\r\n"
              "--" + B + "\r\ncontent-disposition: form-data; filename=\"someFile.jpeg\"; name=\"file\"\r\n"
              "content-length: 3\r\ncontent-type: image/jpeg\r\n\r\nPNG\r\n"
              "--" + B + "\r\ncontent-disposition: form-data; name=\"destinationType\"\r\ncontent-length: 11\r\n"
              "content-type: text/plain\r\n\r\nscreenshots\r\n"
              "--" + B + "--\r\n\r\n");
    // Multipart requests carry no Content-Length header and declare no length, since the body is
    // streamed.
    EXPECT_EQ(sent.headerFields, (platform::HttpHeaderFields{{"Accept", "application/json"},
                                                             {"Content-Type", "multipart/form-data; boundary=" + B}}));
    EXPECT_EQ(sent.declaredLength, std::nullopt);
}

// Both step uploads are parsed back with readMultipart and checked part by part, instead of as one
// literal.
TEST_F(APIClientTest, StepUploadsSendTheirPartsInOrder) {
    http_->answer("/extension/image", Answer::json(200, "{}"));
    http_->answer("/extension/video", Answer::json(200, "{}"));
    testing::internal::CaptureStdout();
    // The elementHTML text holds a truncated UTF-8 sequence, E2 82. The expected part below has it
    // replaced by EF BF BD, while the valid C3 A9 and the newline are kept.
    client_.imageStep(bytes("IMG"), "d1", "u1", "w1", 3, true, "10.0", "20.5", 640, 480, "AXButton",
                      "Caf\xC3\xA9 \xE2\x82 ok\nline");
    // An empty video and a negative step number are both accepted and sent as they are. Contrast
    // imageStep, which rejects empty data.
    client_.videoStep({}, "d1", "u1", "w1", -4, 1920, 1080);
    testing::internal::GetCapturedStdout();
    auto sent = http_->requests();
    ASSERT_EQ(sent.size(), 2u);

    std::vector<std::vector<std::pair<std::string, std::string>>> expected = {
        {{"userId", "u1"}, {"demoId", "d1"}, {"workspaceId", "w1"}, {"file", "IMG"}, {"mouseX", "10.0"},
         {"mouseY", "20.5"}, {"width", "640"}, {"height", "480"}, {"stepNumber", "3"}, {"applyZoom", "true"},
         {"elementContent", "AXButton"}, {"elementHTML", "Caf\xC3\xA9 \xEF\xBF\xBD ok\nline"}},
        {{"userId", "u1"}, {"demoId", "d1"}, {"workspaceId", "w1"}, {"file", ""}, {"innerWidth", "1920"},
         {"innerHeight", "1080"}, {"stepNumber", "-4"}},
    };
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].headerFields,
                  (platform::HttpHeaderFields{{"Accept", "application/json"},
                                              {"Content-Type", "multipart/form-data; boundary=" + kBoundary}}));
        EXPECT_EQ(sent[i].declaredLength, std::nullopt);
        EXPECT_EQ(sent[i].idleTimeout, std::chrono::seconds(60));
        // The name, filename, body and per-part headers of each part are compared against
        // expected[i], index by index, so order matters.
        auto parts = testing_support::readMultipart(sent[i].body, kBoundary);
        ASSERT_TRUE(parts) << sent[i].body;
        ASSERT_EQ(parts->size(), expected[i].size());
        for (std::size_t p = 0; p < parts->size(); ++p) {
            const auto& part = (*parts)[p];
            EXPECT_EQ(part.name, expected[i][p].first);
            EXPECT_EQ(part.body, expected[i][p].second) << part.name;
            bool isFile = part.name == "file";
            // Only the file part has a filename: someFile.jpeg for the image step and
            // someVideo.mp4 for the video step.
            EXPECT_EQ(part.filename, isFile ? std::optional<std::string>(i == 0 ? "someFile.jpeg" : "someVideo.mp4")
                                            : std::nullopt);
            EXPECT_EQ(part.headers.at("content-type"), isFile ? (i == 0 ? "image/jpeg" : "video/mp4") : "text/plain");
            EXPECT_EQ(part.headers.at("content-length"), std::to_string(part.body.size()));
        }
    }
}

// GET calls send no body and only the Accept header. Query values are percent-encoded as UTF-8.
TEST_F(APIClientTest, GetRequestsCarryAcceptOnlyAndAnEncodedQuery) {
    http_->answer("/extension/settings", Answer::json(200, R"({"data":{"settings":{"workspaceId":"w2"}}})"));
    http_->answer("/api/sidecar/auth/pkce-challenge/generate",
                  Answer::json(200, R"({"data":{"codeVerifier":"v","codeChallenge":"c"}})"));
    // "a b+c/d-._~é" becomes "a%20b%2Bc%2Fd-._~%C3%A9", so only the unreserved characters -._~ and
    // letters stay literal. The & and = in "w&1=2" become %26 and %3D.
    EXPECT_EQ(client_.getSettings("a b+c/d-._~é", "w&1=2").workspaceId, "w2");
    auto challenge = client_.createChallenge();
    EXPECT_EQ(challenge.codeVerifier, "v");
    EXPECT_EQ(challenge.codeChallenge, "c");
    auto sent = http_->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].url, "https://api.test/extension/settings?userId=a%20b%2Bc%2Fd-._~%C3%A9&workspaceId=w%261%3D2");
    // The PKCE challenge goes to the AUTH_URL host, not the API_URL host.
    EXPECT_EQ(sent[1].url, "https://auth.test/api/sidecar/auth/pkce-challenge/generate");
    for (const auto& request : sent) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_FALSE(request.hasBody);
        EXPECT_EQ(request.headerFields, (platform::HttpHeaderFields{{"Accept", "application/json"}}));
    }
}

// The API_URL value is read at call time. A bundle replaced after client_ was built still changes
// the URL.
TEST_F(APIClientTest, ServerURLComesFromTheBundleKey) {
    struct Case {
        std::optional<nlohmann::json> value;
        std::string url;  // empty: noBaseURLFound
    };
    std::vector<Case> cases = {
        {"host.test", "https://host.test/extension/image"},
        {"host.test/v1", "https://host.test/v1/extension/image"},
        {"host.test/", "https://host.test//extension/image"},
        {"127.0.0.1:47443", "https://127.0.0.1:47443/extension/image"},
        {"host.test/v1?x=1", "https://host.test/v1/extension/image"},
        {std::nullopt, ""},
        {42, ""},
        {"", ""},
        {"bad host", ""},
        {"host.test:port", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value->dump() : "absent");
        nlohmann::json info = nlohmann::json::object();
        if (c.value) {
            info["API_URL"] = *c.value;
        }
        // The bundle scoped to this iteration stands in for the fixture's bundle until the
        // iteration ends.
        testing_support::ScopedBundle bundle(info);
        http_->clear();
        // The answers cover every path the valid cases reach: plain, double slash and the /v1
        // prefix.
        http_->answer("/extension/image", Answer::json(200, "{}"));
        http_->answer("//extension/image", Answer::json(200, "{}"));
        http_->answer("/v1/extension/image", Answer::json(200, "{}"));
        testing::internal::CaptureStdout();
        std::string result = outcome([&] {
            client_.imageStep(bytes("I"), "d", "u", "w", 1, false, "1.0", "1.0", 1, 1, "", "");
            return "sent";
        });
        testing::internal::GetCapturedStdout();
        // An unusable URL gives ClientError 3 with no request sent.
        if (c.url.empty()) {
            EXPECT_EQ(result, "ClientError 3");
            EXPECT_TRUE(http_->requests().empty());
        } else {
            EXPECT_EQ(result, "sent");
            EXPECT_EQ(onlyRequest().url, c.url);
        }
    }
}

// With no bundle keys at all, an empty image gives code 2, so the emptiness check runs before the
// URL lookup.
TEST_F(APIClientTest, EmptyImagesFailBeforeAnythingElse) {
    testing_support::ScopedBundle noKeys(nlohmann::json::object());
    EXPECT_EQ(outcome([&] { return client_.uploadScreenshot({}, "u", "w"); }), "ClientError 2");
    EXPECT_EQ(outcome([&] {
                  client_.imageStep({}, "d", "u", "w", 1, false, "0.0", "0.0", 1, 1, "", "");
                  return "";
              }),
              "ClientError 2");
    // videoStep gets past the emptiness check with empty data, and fails only on the missing URL,
    // with code 3.
    EXPECT_EQ(outcome([&] {
                  client_.videoStep({}, "d", "u", "w", 1, 1, 1);
                  return "";
              }),
              "ClientError 3");
    // createChallenge, which takes no data, fails with code 4 under the same empty bundle.
    EXPECT_EQ(outcome([&] { return client_.createChallenge().codeVerifier; }), "ClientError 4");
    // None of the failures above reach the transport.
    EXPECT_TRUE(http_->requests().empty());
}

// Each row gives one answer for one path, then checks the outcome text, the exact printed output
// and the number of error reports. imageStep, videoStep, stopRecording and cancelRecording print
// failures and return. The screenshot, settings, challenge and grant calls throw a ClientError
// instead.
TEST_F(APIClientTest, AnswersBecomeValuesErrorsPrintedLinesAndReports) {
    struct Row {
        std::string name;
        std::string path;
        Answer answer;
        std::function<std::string(const APIClient&)> call;
        std::string result;
        std::string printed;
        std::size_t reports = 0;
    };
    // Calls that return nothing report "returned" so they compare with the rest.
    auto image = [](const APIClient& c) {
        c.imageStep(bytes("I"), "d", "u", "w", 1, false, "1.0", "1.0", 1, 1, "", "");
        return std::string("returned");
    };
    auto video = [](const APIClient& c) {
        c.videoStep(bytes("V"), "d", "u", "w", 1, 1, 1);
        return std::string("returned");
    };
    auto screenshot = [](const APIClient& c) { return c.uploadScreenshot(bytes("I"), "u", "w"); };
    // An absent demo id shows as "nothing".
    auto start = [](const APIClient& c) { return c.startSession("Mac Desktop", "u", "w", false).value_or("nothing"); };
    auto stop = [](const APIClient& c) {
        c.stopRecording("d", "w", 7);
        return std::string("returned");
    };
    auto cancel = [](const APIClient& c) {
        c.cancelRecording("d", "w");
        return std::string("returned");
    };
    auto settings = [](const APIClient& c) { return c.getSettings("u", "w").workspaceId; };
    auto challenge = [](const APIClient& c) {
        auto pair = c.createChallenge();
        return pair.codeVerifier + "/" + pair.codeChallenge;
    };
    auto grant = [](const APIClient& c) {
        auto profile = c.authCheck("C", "v");
        return profile.userId + "/" + profile.name + "/" + profile.workspaceId + "/" + profile.email;
    };
    const std::string profile = R"({"data":{"userId":"u9","name":"Ann","workspaceId":"w9","email":"a@x"}})";
    // This is the printed form of the oops answer below. Header values are shown, except
    // Set-Cookie, which is shown as <redacted>, and the body appears only as its length: 4 bytes
    // for "oops".
    const std::string html500 =
        "UndocumentedPayload(headerFields: [Content-Type: text/html, Set-Cookie: <redacted>], body: HTTPBody(length: 4))";
    Answer oops = Answer::status(500, "oops", {{"Content-Type", "text/html"}, {"Set-Cookie", "session=secret"}});

    std::vector<Row> rows = {
        {"screenshot ok", "/image/upload", Answer::json(200, R"({"status":"ok","data":{"screenshotId":"s1","x":1}})"),
         screenshot, "s1", "screenshot status ok\n"},
        {"screenshot without id", "/image/upload", Answer::json(200, R"({"data":{}})"), screenshot, "ClientError 8",
         "screenshot status ok\n"},
        {"screenshot 500", "/image/upload", oops, screenshot, "ClientError 0 status 500",
         "screenshot status 500\nscreenshot payload " + html500 + "\n"},
        {"start 201", "/extension/start", Answer::json(201, R"({"status":"x","data":{"demo":{"id":"d1","n":2}}})"),
         start, "d1", ""},
        {"start 201 without demo", "/extension/start", Answer::json(201, R"({"data":{}})"), start, "nothing", ""},
        {"start 200 is undocumented", "/extension/start", Answer::json(200, R"({"data":{"demo":{"id":"d1"}}})"), start,
         "nothing", "", 1},
        {"start id not text", "/extension/start", Answer::json(201, R"({"data":{"demo":{"id":5}}})"), start,
         "runtime decodingFailed type mismatch data.demo.id", ""},
        {"image ok", "/extension/image", Answer::json(200, "{}"), image, "returned", "image step status ok\n"},
        {"image no content type", "/extension/image", Answer::status(200, "{}"), image, "returned",
         "image step status ok\n"},
        {"image json in capitals", "/extension/image",
         Answer::status(200, "{}", {{"Content-Type", "APPLICATION/JSON; charset=latin1"}}), image, "returned",
         "image step status ok\n"},
        {"image wildcard", "/extension/image", Answer::status(200, "{}", {{"Content-Type", "*/*"}}), image, "returned",
         "image step status ok\n"},
        {"image text/plain", "/extension/image", Answer::status(200, "{}", {{"Content-Type", "text/plain"}}), image,
         "runtime unexpectedContentType", ""},
        {"image empty body", "/extension/image", Answer::json(200, ""), image, "runtime decodingFailed data corrupted ",
         ""},
        {"image status number", "/extension/image", Answer::json(200, R"({"status":3})"), image,
         "runtime decodingFailed type mismatch status", ""},
        {"image 201", "/extension/image", Answer::status(201), image, "returned",
         "image step status 201\nimage step payload UndocumentedPayload(headerFields: [], body: HTTPBody(length: 0))\n"},
        {"image no connection", "/extension/image", Answer::error(platform::HttpTransportError::Kind::cannotConnect),
         image, "runtime transportFailed", ""},
        {"video 500", "/extension/video", oops, video, "returned",
         "video step status 500\nvideo step payload " + html500 + "\n"},
        {"video ok", "/extension/video", Answer::json(200, "{}"), video, "returned", "video step status ok\n"},
        {"stop ok", "/extension/stop", Answer::json(200, "{}"), stop, "returned", "stop session is ok\n"},
        {"stop failed", "/extension/stop", oops, stop, "returned", "stop session failed 500 " + html500 + "\n"},
        {"cancel ok", "/extension/cancel", Answer::json(200, "{}"), cancel, "returned", "cancel session is ok\n"},
        {"cancel 500", "/extension/cancel", oops, cancel, "returned", "cancel session failed 500 " + html500 + "\n"},
        {"settings ok", "/extension/settings", Answer::json(200, R"({"data":{"settings":{"workspaceId":"w2"}}})"),
         settings, "w2", ""},
        {"settings without settings", "/extension/settings", Answer::json(200, R"({"data":{}})"), settings,
         "ClientError 7", ""},
        {"settings null workspace", "/extension/settings",
         Answer::json(200, R"({"data":{"settings":{"workspaceId":null}}})"), settings,
         "runtime decodingFailed value not found data.settings.workspaceId", ""},
        {"settings 500", "/extension/settings", oops, settings, "ClientError 0 status 500",
         "settings failed 500 " + html500 + "\n"},
        {"challenge ok", "/api/sidecar/auth/pkce-challenge/generate",
         Answer::json(200, R"({"data":{"codeVerifier":"v","codeChallenge":"c"}})"), challenge, "v/c", ""},
        {"challenge without data", "/api/sidecar/auth/pkce-challenge/generate", Answer::json(200, "{}"), challenge,
         "ClientError 5", ""},
        {"challenge half", "/api/sidecar/auth/pkce-challenge/generate",
         Answer::json(200, R"({"data":{"codeVerifier":"v"}})"), challenge,
         "runtime decodingFailed key not found data.codeChallenge", ""},
        {"challenge 503", "/api/sidecar/auth/pkce-challenge/generate", oops, challenge, "ClientError 0 status 500", ""},
        {"grant ok", "/api/sidecar/auth/grant", Answer::json(200, profile), grant, "u9/Ann/w9/a@x", ""},
        {"grant data null", "/api/sidecar/auth/grant", Answer::json(200, R"({"data":null})"), grant, "ClientError 6",
         ""},
        {"grant without email", "/api/sidecar/auth/grant",
         Answer::json(200, R"({"data":{"userId":"u","name":"n","workspaceId":"w"}})"), grant,
         "runtime decodingFailed key not found data.email", ""},
        {"grant pending", "/api/sidecar/auth/grant", Answer::json(400, R"({"error":"pending"})"), grant,
         "ClientError 1", ""},
        {"grant 400 empty object", "/api/sidecar/auth/grant", Answer::json(400, "{}"), grant, "ClientError 1", ""},
        {"grant 400 not json", "/api/sidecar/auth/grant", Answer::json(400, "Bad Request"), grant,
         "runtime decodingFailed data corrupted ", ""},
        {"grant 400 html", "/api/sidecar/auth/grant", Answer::status(400, "{}", {{"Content-Type", "text/html"}}), grant,
         "runtime unexpectedContentType", ""},
        {"grant 401", "/api/sidecar/auth/grant", Answer::json(401, "{}"), grant, "ClientError 0 status 401", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        http_->clear();
        http_->answer(row.path, row.answer);
        // A reporter scoped to each row, so the count covers only that row's call. Only the
        // undocumented 200 from the start call expects a report.
        testing_support::ScopedRecordingReporter reporter;
        testing::internal::CaptureStdout();
        // The output capture runs around the call alone, so nothing else ends up in the printed
        // text.
        std::string result = outcome([&] { return row.call(client_); });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.printed);
        EXPECT_EQ(result, row.result);
        auto reports = reporter.reporter().reports();
        ASSERT_EQ(reports.size(), row.reports);
        for (const auto& report : reports) {
            // Every report carries the same domain, code 0, the source file name and an integer
            // line number.
            EXPECT_EQ(report.error.domain, "APIClient.ClientError");
            EXPECT_EQ(report.error.code, 0);
            EXPECT_EQ(report.extras["file"], "Services/API/APIClient");
            EXPECT_TRUE(report.extras["line"].is_number_integer());
        }
    }
}

TEST_F(APIClientTest, RuntimeErrorsNeverCarryBodiesOrTheVerifier) {
    // A text/html answer makes authCheck throw a runtime error that still holds the response
    // headers.
    http_->answer("/api/sidecar/auth/grant",
                  Answer::status(200, "{}", {{"Content-Type", "text/html"}, {"Authorization", "Bearer t0ken"}}));
    try {
        client_.authCheck("CLIENT", "the-secret-verifier");
        // Reached only if authCheck returns normally.
        FAIL() << "no error";
    } catch (const ClientRuntimeError& error) {
        std::string text = error.what();
        EXPECT_EQ(error.operationID(), "authCheck");
        EXPECT_NE(text.find("authCheck"), std::string::npos) << text;
        // The message names the operation and shows the Authorization header as redacted. Neither
        // the code verifier that was passed in nor the bearer token value may appear in it.
        EXPECT_EQ(text.find("the-secret-verifier"), std::string::npos) << text;
        EXPECT_EQ(text.find("t0ken"), std::string::npos) << text;
        EXPECT_NE(text.find("Authorization: <redacted>"), std::string::npos) << text;
    }
}
