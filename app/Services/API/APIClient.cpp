/*
 * Implements APIClient. Each public operation checks its inputs, builds a fresh generated Client
 * from a host read out of the app bundle ("API_URL", or "AUTH_URL" for the sign-in calls), fills
 * the operation's JSON, query or multipart input, sends it, and maps the generated output to a
 * return value. A documented answer is unpacked, and a missing field becomes a ClientError case.
 * An undocumented status is thrown as ClientError::error, reported or only printed, depending on
 * the operation. Calls share nothing but the copied Options, so each call does its own URL lookup
 * and builds its own client.
 */
#include "Services/API/APIClient.h"

#include "Logging/Logger.h"
#include "Services/API/generated/Client.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Console/Console.h"
#include "platform/Http/HttpTransport.h"
#include "platform/Text/UTF8.h"

namespace {

using ClientError = APIClient::ClientError;

// Maps each case to the name used in the error's description text, so
// ClientError(Case::noDataFound) carries the name "noDataFound".
std::string caseName(ClientError::Case value) {
    switch (value) {
    case ClientError::Case::error: return "error";
    case ClientError::Case::badRequest: return "badRequest";
    case ClientError::Case::zeroByteImage: return "zeroByteImage";
    case ClientError::Case::noBaseURLFound: return "noBaseURLFound";
    case ClientError::Case::noAuthBaseURLFound: return "noAuthBaseURLFound";
    case ClientError::Case::noAuthChallengeFound: return "noAuthChallengeFound";
    case ClientError::Case::noAuthStatusDataFound: return "noAuthStatusDataFound";
    case ClientError::Case::noDataFound: return "noDataFound";
    case ClientError::Case::noScreenshotIdFound: return "noScreenshotIdFound";
    }
    // Reached only for a value that matches none of the enumerators, such as an integer cast into
    // Case.
    return "unknown";
}

// The UTF-8 bytes of a text part; invalid sequences become U+FFFD.
OpenAPIRuntime::HTTPBody textBody(const std::string& text) {
    return OpenAPIRuntime::makeBody(platform::repairedUTF8(text));
}

// Sends the number as its decimal text, so -12 becomes the part body "-12".
OpenAPIRuntime::HTTPBody numberBody(std::int64_t number) {
    return OpenAPIRuntime::makeBody(std::to_string(number));
}

} // namespace

// The description is the type prefix plus the case name, for example
// "APIClient.ClientError.zeroByteImage". The error and badRequest factories overwrite it with
// their details.
APIClient::ClientError::ClientError(Case value) : case_(value), description_("APIClient.ClientError." + caseName(value)) {}

APIClient::ClientError APIClient::ClientError::error(int statusCode, OpenAPIRuntime::UndocumentedPayload payload) {
    ClientError error(Case::error);
    error.statusCode_ = statusCode;
    error.payload_ = std::move(payload);
    // Built from payload_ after the move, because the parameter is empty once moved. A 500 reads
    // "APIClient.ClientError.error(statusCode: 500, payload: " followed by the payload's own
    // description and ")".
    error.description_ = "APIClient.ClientError.error(statusCode: " + std::to_string(statusCode) +
                         ", payload: " + error.payload_.description() + ")";
    return error;
}

APIClient::ClientError APIClient::ClientError::badRequest(std::string text) {
    ClientError error(Case::badRequest);
    error.text_ = std::move(text);
    // For example, badRequest("authCheck") describes itself as
    // "APIClient.ClientError.badRequest(authCheck)".
    error.description_ = "APIClient.ClientError.badRequest(" + error.text_ + ")";
    return error;
}

OpenAPIRuntime::ServerURL APIClient::serverURL(const std::string& infoKey, ClientError::Case orThrow) {
    auto host = platform::Bundle::main().infoString(infoKey);
    if (!host) {
        throw ClientError(orThrow);
    }
    auto url = OpenAPIRuntime::ServerURL::parse("https://" + *host);
    if (!url) {
        throw ClientError(orThrow);
    }
    return *url;
}

namespace {

// A fresh client for one call.
Client makeClient(const APIClient::Options& options, const std::string& infoKey, ClientError::Case orThrow,
                  std::chrono::milliseconds idleTimeout) {
    // Every call builds a client around the shared HTTP transport. The boundary maker may be
    // empty, in which case the Client constructor substitutes a random boundary.
    return Client(APIClient::serverURL(infoKey, orThrow), Client::Configuration{options.makeBoundary},
                  Client::Transport{platform::HttpTransport::shared(), idleTimeout});
}

Client apiClient(const APIClient::Options& options) {
    return makeClient(options, "API_URL", ClientError::Case::noBaseURLFound, options.requestIdleTimeout);
}

// Takes the idle time-out as a parameter so that authCheck can use the longer authCheckIdleTimeout
// while createChallenge keeps the ordinary one.
Client authClient(const APIClient::Options& options, std::chrono::milliseconds idleTimeout) {
    return makeClient(options, "AUTH_URL", ClientError::Case::noAuthBaseURLFound, idleTimeout);
}

} // namespace

std::string APIClient::uploadScreenshot(platform::SharedData image, const std::string& userId,
                                        const std::string& workspaceId) const {
    // Checked before the server URL is looked up, so an empty image gives zeroByteImage even when
    // "API_URL" is missing.
    if (image.empty()) {
        throw ClientError(ClientError::Case::zeroByteImage);
    }
    Client client = apiClient(options_);
    using Part = Operations::uploadScreenshot::Input::Body::multipartFormPayload;
    using Case = Part::Case;
    Operations::uploadScreenshot::Input input;
    // The parts go out in this order. The file part carries a fixed file name, and its bytes are
    // moved in rather than copied.
    input.body.multipartForm = {
        Part::part(Case::userId, textBody(userId)),
        Part::part(Case::workspaceId, textBody(workspaceId)),
        Part::part(Case::file, OpenAPIRuntime::makeBody(std::move(image)), "someFile.jpeg"),
        Part::part(Case::destinationType, textBody("screenshots")),
    };
    auto output = client.uploadScreenshot(input);
    // ok() is set only for the documented 200. The generated deserializer turns every other status
    // into the undocumented answer, and dereferencing undocumented() below relies on that
    // either-or.
    if (auto ok = output.ok()) {
        platform::printLine("screenshot status ok");
        const auto& data = ok->body.json.value2.data;
        // The 200 body nests an optional data and an optional screenshotId. If either is missing,
        // the call throws noScreenshotIdFound rather than returning an empty identifier.
        if (data && data->screenshotId) {
            return *data->screenshotId;
        }
        throw ClientError(ClientError::Case::noScreenshotIdFound);
    }
    const auto& answer = *output.undocumented();
    platform::printLine("screenshot status " + std::to_string(answer.statusCode));
    platform::printLine("screenshot payload " + answer.payload.description());
    // The status and payload are printed before the throw, so they reach the console even if the
    // caller drops the error.
    throw ClientError::error(answer.statusCode, answer.payload);
}

std::optional<std::string> APIClient::startSession(const std::string& domainName, const std::string& userId,
                                                   const std::string& workspaceId, bool shared) const {
    Client client = apiClient(options_);
    Operations::startSession::Input input;
    // The braces fill the start payload's members in declaration order, with the fixed "Desktop"
    // and "MacOS" texts in their positions.
    input.body.json = {domainName, "Desktop", userId, workspaceId, shared, "MacOS"};
    auto output = client.startSession(input);
    // Only 201 counts as success here. A 201 that lacks data, demo or id yields nothing and is not
    // reported.
    if (auto created = output.created()) {
        const auto& data = created->body.json.value2.data;
        if (data && data->demo && data->demo->id) {
            return *data->demo->id;
        }
        return std::nullopt;
    }
    const auto& answer = *output.undocumented();
    // Reported rather than thrown, so the caller sees the same empty result for a failed status as
    // for a missing id.
    reportError(ClientError::error(answer.statusCode, answer.payload));
    return std::nullopt;
}

void APIClient::imageStep(platform::SharedData image, const std::string& demoId, const std::string& userId,
                          const std::string& workspaceId, std::int64_t stepNumber, bool applyZoom,
                          const std::string& mouseX, const std::string& mouseY, std::int64_t width,
                          std::int64_t height, const std::string& elementContent,
                          const std::string& elementHTML) const {
    if (image.empty()) {
        throw ClientError(ClientError::Case::zeroByteImage);
    }
    Client client = apiClient(options_);
    using Part = Operations::imageStep::Input::Body::multipartFormPayload;
    using Case = Part::Case;
    Operations::imageStep::Input input;
    // applyZoom travels as the text "true" or "false", and the numeric fields travel as decimal
    // text through numberBody.
    input.body.multipartForm = {
        Part::part(Case::userId, textBody(userId)),
        Part::part(Case::demoId, textBody(demoId)),
        Part::part(Case::workspaceId, textBody(workspaceId)),
        Part::part(Case::file, OpenAPIRuntime::makeBody(std::move(image)), "someFile.jpeg"),
        Part::part(Case::mouseX, textBody(mouseX)),
        Part::part(Case::mouseY, textBody(mouseY)),
        Part::part(Case::width, numberBody(width)),
        Part::part(Case::height, numberBody(height)),
        Part::part(Case::stepNumber, numberBody(stepNumber)),
        Part::part(Case::applyZoom, textBody(applyZoom ? "true" : "false")),
        Part::part(Case::elementContent, textBody(elementContent)),
        Part::part(Case::elementHTML, textBody(elementHTML)),
    };
    auto output = client.imageStep(input);
    // Any other status is printed and the call returns normally. Only failures of the client
    // runtime escape as exceptions.
    if (output.ok()) {
        platform::printLine("image step status ok");
        return;
    }
    const auto& answer = *output.undocumented();
    platform::printLine("image step status " + std::to_string(answer.statusCode));
    platform::printLine("image step payload " + answer.payload.description());
}

void APIClient::videoStep(platform::SharedData video, const std::string& demoId, const std::string& userId,
                          const std::string& workspaceId, std::int64_t stepNumber, std::int64_t innerWidth,
                          std::int64_t innerHeight) const {
    // No emptiness check comes before this upload, so zero bytes go out as an empty file part.
    Client client = apiClient(options_);
    using Part = Operations::videoStep::Input::Body::multipartFormPayload;
    using Case = Part::Case;
    Operations::videoStep::Input input;
    input.body.multipartForm = {
        Part::part(Case::userId, textBody(userId)),
        Part::part(Case::demoId, textBody(demoId)),
        Part::part(Case::workspaceId, textBody(workspaceId)),
        Part::part(Case::file, OpenAPIRuntime::makeBody(std::move(video)), "someVideo.mp4"),
        Part::part(Case::innerWidth, numberBody(innerWidth)),
        Part::part(Case::innerHeight, numberBody(innerHeight)),
        Part::part(Case::stepNumber, numberBody(stepNumber)),
    };
    auto output = client.videoStep(input);
    if (output.ok()) {
        platform::printLine("video step status ok");
        return;
    }
    const auto& answer = *output.undocumented();
    platform::printLine("video step status " + std::to_string(answer.statusCode));
    platform::printLine("video step payload " + answer.payload.description());
}

bool APIClient::stopRecording(const std::string& demoId, const std::string& workspaceId,
                              std::int64_t stepNumber) const {
    Client client = apiClient(options_);
    Operations::stopRecording::Input input;
    // The stop payload holds the step number as a floating-point value, so the count is converted
    // here.
    input.body.json = {demoId, workspaceId, static_cast<double>(stepNumber)};
    auto output = client.stopRecording(input);
    if (output.ok()) {
        platform::printLine("stop session is ok");
        return true;
    }
    const auto& answer = *output.undocumented();
    platform::printLine("stop session failed " + std::to_string(answer.statusCode) + " " + answer.payload.description());
    // false only for a status other than 200. A transport failure throws instead.
    return false;
}

void APIClient::cancelRecording(const std::string& demoId, const std::string& workspaceId) const {
    Client client = apiClient(options_);
    Operations::cancelRecording::Input input;
    input.body.json = {demoId, workspaceId};
    auto output = client.cancelRecording(input);
    if (output.ok()) {
        platform::printLine("cancel session is ok");
        return;
    }
    const auto& answer = *output.undocumented();
    platform::printLine("cancel session failed " + std::to_string(answer.statusCode) + " " +
                        answer.payload.description());
}

Components::Schemas::settings::settingsPayload APIClient::getSettings(const std::string& userId,
                                                                      const std::string& workspaceId) const {
    Client client = apiClient(options_);
    Operations::getSettings::Input input;
    // Sent as the query string of a GET, userId first and then workspaceId.
    input.query = {userId, workspaceId};
    auto output = client.getSettings(input);
    if (auto ok = output.ok()) {
        const auto& data = ok->body.json.value2.data;
        // If either data or settings is missing, the call throws noDataFound.
        if (data && data->settings) {
            return *data->settings;
        }
        throw ClientError(ClientError::Case::noDataFound);
    }
    const auto& answer = *output.undocumented();
    platform::printLine("settings failed " + std::to_string(answer.statusCode) + " " + answer.payload.description());
    throw ClientError::error(answer.statusCode, answer.payload);
}

Components::Schemas::CodeChallengeResponse::dataPayload APIClient::createChallenge() const {
    // Talks to the "AUTH_URL" host, so a missing or bad key throws noAuthBaseURLFound rather than
    // noBaseURLFound.
    Client client = authClient(options_, options_.requestIdleTimeout);
    auto output = client.createChallenge(Operations::createChallenge::Input{});
    if (auto ok = output.ok()) {
        if (ok->body.json.data) {
            return *ok->body.json.data;
        }
        throw ClientError(ClientError::Case::noAuthChallengeFound);
    }
    const auto& answer = *output.undocumented();
    throw ClientError::error(answer.statusCode, answer.payload);
}

ProfileResponse APIClient::authCheck(const std::string& clientId, const std::string& codeVerifier) const {
    // The grant gets its own, longer idle time-out.
    Client client = authClient(options_, options_.authCheckIdleTimeout);
    Operations::authCheck::Input input;
    input.body.json = {clientId, codeVerifier};
    auto output = client.authCheck(input);
    if (auto ok = output.ok()) {
        const auto& data = ok->body.json.data;
        if (!data) {
            throw ClientError(ClientError::Case::noAuthStatusDataFound);
        }
        // Copies the four profile fields of the granted data into the app's own ProfileResponse.
        return ProfileResponse{data->userId, data->name, data->workspaceId, data->email};
    }
    // 400 is a documented answer for the grant, so it becomes badRequest("authCheck") rather than
    // error(statusCode:payload:). Its decoded body is not used.
    if (output.badRequest()) {
        throw ClientError::badRequest("authCheck");
    }
    const auto& answer = *output.undocumented();
    throw ClientError::error(answer.statusCode, answer.payload);
}
