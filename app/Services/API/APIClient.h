#pragma once

#include "Services/API/generated/Components.h"
#include "Services/API/generated/Runtime.h"
#include "Services/Storage/ProfileResponse.h"

#include "platform/Defaults/UserDefaults.h"
#include "platform/Reporter/ErrorObject.h"
#include "platform/Shared/SharedData.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The one door from the application to the service's HTTP API.
//
// Threads: every operation is a blocking call that returns once the service
// has answered (or the request has failed). Call it only on a task-pool
// thread (platform::Dispatch::pool()), never on the main thread; hand results
// back to the main thread yourself. Any number of calls may run at the same
// time from different threads: APIClient holds no state, every call looks the
// server URL up afresh and builds its own client and request.
//
// Failures: APIClient::ClientError for the cases below; every failure of the
// client itself (no connection, time-out, untrusted certificate, unexpected
// content type, an answer that does not decode) is thrown as
// OpenAPIRuntime::ClientRuntimeError, unchanged, by all nine operations.
// Nothing is retried here (callers that try again use RequestRetry). The transport is platform::HttpTransport::shared().
class APIClient {
public:
    class ClientError : public platform::CaseError {
    public:
        enum class Case {
            error,                  // an undocumented status: statusCode() and payload()
            badRequest,             // authCheck answered 400; text() is "authCheck"
            zeroByteImage,          // an empty image given to uploadScreenshot or imageStep
            noBaseURLFound,         // "API_URL" missing or not a valid host
            noAuthBaseURLFound,     // "AUTH_URL" missing or not a valid host
            noAuthChallengeFound,   // createChallenge: 200 without "data"
            noAuthStatusDataFound,  // authCheck: 200 without "data"
            noDataFound,            // getSettings: 200 without "data" or "settings"
            noScreenshotIdFound,    // uploadScreenshot: 200 without "data" or "screenshotId"
        };

        explicit ClientError(Case value);
        static ClientError error(int statusCode, OpenAPIRuntime::UndocumentedPayload payload);
        static ClientError badRequest(std::string text);

        Case value() const { return case_; }
        int statusCode() const { return statusCode_; }
        const OpenAPIRuntime::UndocumentedPayload& payload() const { return payload_; }
        const std::string& text() const { return text_; }

        std::string domain() const override { return "APIClient.ClientError"; }
        long code() const override { return static_cast<long>(case_); }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        Case case_;
        int statusCode_ = 0;
        OpenAPIRuntime::UndocumentedPayload payload_;
        std::string text_;
        std::string description_;
    };

    // What a test may change; the defaults are the live behaviour.
    struct Options {
        // The multipart boundary of each body (random by default).
        std::function<std::string()> makeBoundary;
        // How long a request may wait with no byte moving.
        std::chrono::milliseconds requestIdleTimeout = std::chrono::seconds(60);
        std::chrono::milliseconds authCheckIdleTimeout = std::chrono::seconds(300);
    };

    APIClient() = default;
    explicit APIClient(Options options) : options_(std::move(options)) {}

    // "https://" followed by the bundle's info string under the key, parsed
    // as a URL; throws ClientError(orThrow) when the key gives nothing or the
    // text is not a valid URL. Any thread.
    static OpenAPIRuntime::ServerURL serverURL(const std::string& infoKey, ClientError::Case orThrow);

    // The new screenshot's identifier. Throws zeroByteImage for an empty
    // image (before anything else), error(statusCode:payload:) for any status
    // but 200, noScreenshotIdFound for a 200 without one.
    // The bytes are shared, never copied, so a caller may try again with them.
    std::string uploadScreenshot(platform::SharedData image, const std::string& userId, const std::string& workspaceId) const;

    // The new demo's identifier, or nothing: a status other than 201 is
    // reported (not thrown) and gives nothing.
    std::optional<std::string> startSession(const std::string& domainName, const std::string& userId,
                                            const std::string& workspaceId, bool shared) const;

    // Uploads one screenshot step. An HTTP status never fails it (it is
    // printed); an empty image throws zeroByteImage. The bytes are shared,
    // never copied.
    void imageStep(platform::SharedData image, const std::string& demoId, const std::string& userId,
                   const std::string& workspaceId, std::int64_t stepNumber, bool applyZoom, const std::string& mouseX,
                   const std::string& mouseY, std::int64_t width, std::int64_t height,
                   const std::string& elementContent, const std::string& elementHTML) const;

    // Uploads one video step (empty bytes go out as an empty file part). An
    // HTTP status never fails it. The body reads the step's bytes where they
    // are (memory or file) and never copies them; bytes that cannot be read
    // whole fail the request (a transport failure).
    void videoStep(platform::SharedData video, const std::string& demoId, const std::string& userId,
                   const std::string& workspaceId, std::int64_t stepNumber, std::int64_t innerWidth,
                   std::int64_t innerHeight) const;

    // Ends the demo at its final step number. An HTTP status never fails it
    // (it is printed); true when the service answered 200.
    bool stopRecording(const std::string& demoId, const std::string& workspaceId, std::int64_t stepNumber) const;

    // Discards the demo. An HTTP status never fails it.
    void cancelRecording(const std::string& demoId, const std::string& workspaceId) const;

    // The workspace's settings. Throws error(statusCode:payload:) for any
    // status but 200 and noDataFound for a 200 without them.
    Components::Schemas::settings::settingsPayload getSettings(const std::string& userId,
                                                               const std::string& workspaceId) const;

    // A new PKCE verifier and challenge (from "AUTH_URL").
    Components::Schemas::CodeChallengeResponse::dataPayload createChallenge() const;

    // The granted profile once the user has signed in (from "AUTH_URL").
    // Throws badRequest("authCheck") on 400 (not granted yet),
    // error(statusCode:payload:) on any other status but 200, and
    // noAuthStatusDataFound for a 200 without "data". Waits up to 300 s idle.
    ProfileResponse authCheck(const std::string& clientId, const std::string& codeVerifier) const;

private:
    Options options_;
};
