/*
 * Implements the generated HTTP client. Each operation method gives send a serializer and a
 * deserializer. The serializer builds a Request: a JSON body, a multipart form or a GET. The
 * deserializer splits the response by status into a documented answer or an undocumented one. send
 * resolves the path against the server URL, wraps any body in WatchedBody and hands it to the
 * platform transport with the configured idle time-out. Every failure along the way becomes a
 * ClientRuntimeError carrying the operation, method, path and base URL, plus the response status
 * and headers once they are known.
 */
#include "Services/API/generated/Client.h"

#include "platform/JSON/JSONWriter.h"

using OpenAPIRuntime::ClientRuntimeError;

namespace {

// Keeps a multipart body's own rule failure apart from other transport failures.
class WatchedBody : public platform::HttpBody {
public:
    // Wraps the request body only to watch its reads. The length and the content pass through
    // unchanged.
    explicit WatchedBody(std::shared_ptr<const platform::HttpBody> body) : body_(std::move(body)) {}
    std::optional<std::uint64_t> length() const override { return body_->length(); }
    std::unique_ptr<platform::HttpBodyReader> open() const override {
        struct Reader : platform::HttpBodyReader {
            std::unique_ptr<platform::HttpBodyReader> inner;
            // Held by reference, so a reader must not outlive its WatchedBody. send keeps the
            // wrapper alive across the transport call.
            const WatchedBody& owner;
            Reader(std::unique_ptr<platform::HttpBodyReader> r, const WatchedBody& o) : inner(std::move(r)), owner(o) {}
            std::size_t read(std::uint8_t* buffer, std::size_t size) override {
                try {
                    return inner->read(buffer, size);
                } catch (const OpenAPIRuntime::MultipartError&) {
                    // Recorded before rethrowing because the transport may wrap or replace the
                    // exception. send then looks here to tell a broken multipart rule from a
                    // network failure.
                    owner.ruleBroken_ = std::current_exception();
                    throw;
                }
            }
        };
        return std::make_unique<Reader>(body_->open(), *this);
    }
    std::exception_ptr ruleBroken() const { return ruleBroken_; }

private:
    std::shared_ptr<const platform::HttpBody> body_;
    // mutable because open() and the reader are const, yet they must record the failure.
    mutable std::exception_ptr ruleBroken_;
};

platform::HttpHeaderFields acceptFields(const Operations::AcceptHeaders& headers) {
    // Each request carries a single Accept header built from the operation's accepted content
    // types.
    return {{"Accept", OpenAPIRuntime::acceptHeaderValue(headers.accept)}};
}

Client::Request jsonRequest(std::string path, const Operations::AcceptHeaders& headers,
                            const nlohmann::ordered_json& payload) {
    // Pretty-printed with sorted keys. Content-Length is the byte size of exactly this text.
    std::string text = platform::writeJSON(payload, {.prettyPrinted = true, .sortedKeys = true});
    Client::Request request{"POST", std::move(path), acceptFields(headers), nullptr};
    request.headerFields.emplace_back("Content-Type", "application/json; charset=utf-8");
    request.headerFields.emplace_back("Content-Length", std::to_string(text.size()));
    request.body = platform::HttpBody::bytes(text);
    return request;
}

template <typename Part>
Client::Request multipartRequest(std::string path, const Operations::AcceptHeaders& headers,
                                 const std::vector<Part>& parts, const std::string& boundary) {
    // Each part is encoded before the request is built, so a part that cannot encode fails inside
    // serialize and is reported as encodingFailed.
    std::vector<OpenAPIRuntime::RawPart> raw;
    raw.reserve(parts.size());
    for (const auto& part : parts) {
        raw.push_back(part.encoded());
    }
    Client::Request request{"POST", std::move(path), acceptFields(headers), nullptr};
    request.headerFields.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    // No Content-Length is set here. The MultipartBody applies the operation's part rules as the
    // transport reads it, and a broken rule surfaces through WatchedBody.
    request.body = std::make_shared<OpenAPIRuntime::MultipartBody>(boundary, Part::rules(), std::move(raw));
    return request;
}

Client::Request getRequest(std::string path, const Operations::AcceptHeaders& headers) {
    // A GET carries no body, so send wraps nothing.
    return Client::Request{"GET", std::move(path), acceptFields(headers), nullptr};
}

// The JSON value of a documented answer, after the content-type check.
nlohmann::json documentedJSON(const platform::HttpResponse& response) {
    auto contentType = response.header("Content-Type");
    // Thrown with an empty context. send rethrows it with the operation's full context.
    if (!OpenAPIRuntime::acceptsAsJSON(contentType)) {
        throw ClientRuntimeError(ClientRuntimeError::Cause::unexpectedContentType,
                                 "Unexpected content type, expected: application/json, received: " + *contentType, {});
    }
    return platform::parseJSON(response.body);
}

OpenAPIRuntime::Undocumented undocumented(const platform::HttpResponse& response) {
    // Keeps the status, all header fields and the raw body, so callers can print or report them.
    return OpenAPIRuntime::Undocumented{
        response.statusCode, OpenAPIRuntime::UndocumentedPayload{response.headerFields, OpenAPIRuntime::makeBody(response.body)}};
}

// A deserializer for operations whose only documented status decodes into `Answer`.
template <typename Output, typename Answer>
std::function<Output(const platform::HttpResponse&)> single(int documentedStatus) {
    return [documentedStatus](const platform::HttpResponse& response) {
        // Any status but the documented one, other 2xx codes included, becomes undocumented
        // without parsing the body. For example, a 200 to startSession, which documents only 201,
        // goes this way.
        if (response.statusCode != documentedStatus) {
            return Output{{undocumented(response)}};
        }
        using Schema = decltype(Answer::Body::json);
        // A body that does not fit the schema raises DecodingError, which send turns into
        // decodingFailed.
        return Output{{Answer{{Components::Schemas::decode<Schema>(documentedJSON(response))}}}};
    };
}

} // namespace

Client::Client(OpenAPIRuntime::ServerURL serverURL, Configuration configuration, Transport transport)
    : serverURL_(std::move(serverURL)), configuration_(std::move(configuration)), transport_(std::move(transport)) {
    // An empty boundary maker falls back to a random boundary, and a missing transport falls back
    // to the shared one.
    if (!configuration_.makeBoundary) {
        configuration_.makeBoundary = OpenAPIRuntime::randomBoundary;
    }
    if (!transport_.http) {
        transport_.http = platform::HttpTransport::shared();
    }
}

template <typename Output>
Output Client::send(std::string_view operationID, const std::function<Request()>& serialize,
                    const std::function<Output(const platform::HttpResponse&)>& deserialize) const {
    // The context starts with only the operation and the base URL. Method, path and response
    // fields are added as each step succeeds, so an error shows how far the request got.
    ClientRuntimeError::Context context{std::string(operationID), {}, {}, serverURL_.text(), std::nullopt, {}};
    Request request;
    try {
        // makeBoundary runs inside serialize, so a boundary maker that throws is also reported as
        // encodingFailed.
        request = serialize();
    } catch (const std::exception&) {
        throw ClientRuntimeError(ClientRuntimeError::Cause::encodingFailed, "Unknown", context,
                                 std::current_exception());
    }
    context.method = request.method;
    context.path = request.path;

    auto url = OpenAPIRuntime::requestURL(serverURL_, request.path);
    // A path that does not combine with the base URL fails before anything is sent.
    if (!url) {
        throw ClientRuntimeError(ClientRuntimeError::Cause::invalidRequestURL,
                                 "Invalid request URL from request path: " + request.path + ", method: " +
                                     request.method + ", relative to base URL: " + serverURL_.text(),
                                 context);
    }
    std::shared_ptr<const WatchedBody> body;
    if (request.body) {
        body = std::make_shared<WatchedBody>(request.body);
    }
    platform::HttpRequest httpRequest{request.method, *url, request.headerFields, body, transport_.idleTimeout};

    platform::HttpResponse response;
    try {
        response = transport_.http->send(httpRequest);
    } catch (const std::exception&) {
        // When the body recorded a MultipartError, that error takes precedence over whatever the
        // transport threw, and it becomes multipartRuleBroken.
        if (body && body->ruleBroken()) {
            std::string what;
            try {
                std::rethrow_exception(body->ruleBroken());
            } catch (const std::exception& rule) {
                what = rule.what();
            }
            throw ClientRuntimeError(ClientRuntimeError::Cause::multipartRuleBroken, what, context,
                                     body->ruleBroken());
        }
        // Any other transport exception is kept as the underlying error. RequestRetry's
        // failureMayPass inspects it to decide whether to try again.
        throw ClientRuntimeError(ClientRuntimeError::Cause::transportFailed, "Transport threw an error.", context,
                                 std::current_exception());
    }
    context.responseStatus = response.statusCode;
    context.responseHeaderFields = response.headerFields;

    try {
        return deserialize(response);
    } catch (const ClientRuntimeError& error) {
        // Errors raised by documentedJSON keep their cause and description but gain the full
        // context. Exceptions of other types pass through unchanged.
        throw ClientRuntimeError(error.cause(), error.causeDescription(), context, error.underlyingError());
    } catch (const platform::DecodingError&) {
        throw ClientRuntimeError(ClientRuntimeError::Cause::decodingFailed, "Unknown", context,
                                 std::current_exception());
    }
}

namespace Operations {

nlohmann::ordered_json startSession::Input::Body::jsonPayload::encoded() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["domainName"] = domainName;
    object["domainURL"] = domainURL;
    object["userId"] = userId;
    object["workspaceId"] = workspaceId;
    // Every start field is always written, even an empty string. The stop and cancel payloads
    // below leave out each optional field that is unset.
    object["shared"] = shared;
    object["demoSource"] = demoSource;
    return object;
}

nlohmann::ordered_json stopRecording::Input::Body::jsonPayload::encoded() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (demoId) {
        object["demoId"] = *demoId;
    }
    if (workspaceId) {
        object["workspaceId"] = *workspaceId;
    }
    if (stepNumber) {
        object["stepNumber"] = *stepNumber;
    }
    return object;
}

nlohmann::ordered_json cancelRecording::Input::Body::jsonPayload::encoded() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (demoId) {
        object["demoId"] = *demoId;
    }
    if (workspaceId) {
        object["workspaceId"] = *workspaceId;
    }
    return object;
}

authCheck::BadRequest::Body::jsonPayload authCheck::BadRequest::Body::jsonPayload::decode(
    const nlohmann::json& value, const platform::CodingPath& path) {
    platform::JSONObjectReader reader(value, path);
    // The 400 body's "error" string is optional, so a body without it still decodes.
    return jsonPayload{reader.optionalString("error")};
}

std::string_view ImageStepParts::name(Case kind) {
    switch (kind) {
    case Case::file: return "file";
    case Case::demoId: return "demoId";
    case Case::workspaceId: return "workspaceId";
    case Case::userId: return "userId";
    case Case::stepNumber: return "stepNumber";
    case Case::applyZoom: return "applyZoom";
    case Case::mouseX: return "mouseX";
    case Case::mouseY: return "mouseY";
    case Case::elementHTML: return "elementHTML";
    case Case::elementContent: return "elementContent";
    case Case::width: return "width";
    case Case::height: return "height";
    // The undocumented case has no wire name and yields an empty view.
    case Case::undocumented: break;
    }
    return {};
}

std::string_view ImageStepParts::contentType(Case kind) {
    // Only the file part is typed as a JPEG image. Every other part is plain text.
    return kind == Case::file ? "image/jpeg" : "text/plain";
}

std::string_view VideoStepParts::name(Case kind) {
    switch (kind) {
    case Case::file: return "file";
    case Case::demoId: return "demoId";
    case Case::workspaceId: return "workspaceId";
    case Case::userId: return "userId";
    case Case::stepNumber: return "stepNumber";
    case Case::innerWidth: return "innerWidth";
    case Case::innerHeight: return "innerHeight";
    case Case::undocumented: break;
    }
    return {};
}

std::string_view VideoStepParts::contentType(Case kind) {
    return kind == Case::file ? "video/mp4" : "text/plain";
}

std::string_view UploadScreenshotParts::name(Case kind) {
    switch (kind) {
    case Case::file: return "file";
    case Case::workspaceId: return "workspaceId";
    case Case::userId: return "userId";
    case Case::destinationType: return "destinationType";
    case Case::undocumented: break;
    }
    return {};
}

std::string_view UploadScreenshotParts::contentType(Case kind) {
    return kind == Case::file ? "image/jpeg" : "text/plain";
}

} // namespace Operations

Operations::startSession::Output Client::startSession(const Operations::startSession::Input& input) const {
    using namespace Operations::startSession;
    // The lambda captures by reference, which holds because send calls the serializer before
    // returning. Here 201 is the documented status.
    return send<Output>(
        id, [&] { return jsonRequest("/extension/start", input.headers, input.body.json.encoded()); },
        single<Output, Output::Created>(201));
}

Operations::imageStep::Output Client::imageStep(const Operations::imageStep::Input& input) const {
    using namespace Operations::imageStep;
    return send<Output>(
        id,
        [&] {
            // A fresh boundary is drawn from configuration_ for each request.
            return multipartRequest("/extension/image", input.headers, input.body.multipartForm,
                                    configuration_.makeBoundary());
        },
        single<Output, Output::Ok>(200));
}

Operations::videoStep::Output Client::videoStep(const Operations::videoStep::Input& input) const {
    using namespace Operations::videoStep;
    return send<Output>(
        id,
        [&] {
            return multipartRequest("/extension/video", input.headers, input.body.multipartForm,
                                    configuration_.makeBoundary());
        },
        single<Output, Output::Ok>(200));
}

Operations::stopRecording::Output Client::stopRecording(const Operations::stopRecording::Input& input) const {
    using namespace Operations::stopRecording;
    return send<Output>(
        id, [&] { return jsonRequest("/extension/stop", input.headers, input.body.json.encoded()); },
        single<Output, Output::Ok>(200));
}

Operations::cancelRecording::Output Client::cancelRecording(const Operations::cancelRecording::Input& input) const {
    using namespace Operations::cancelRecording;
    return send<Output>(
        id, [&] { return jsonRequest("/extension/cancel", input.headers, input.body.json.encoded()); },
        single<Output, Output::Ok>(200));
}

Operations::getSettings::Output Client::getSettings(const Operations::getSettings::Input& input) const {
    using namespace Operations::getSettings;
    return send<Output>(
        id,
        [&] {
            // The two fields become a form-encoded query, appended to the path after "?".
            std::string query = OpenAPIRuntime::formQuery(
                {{"userId", input.query.userId}, {"workspaceId", input.query.workspaceId}});
            return getRequest("/extension/settings?" + query, input.headers);
        },
        single<Output, Output::Ok>(200));
}

Operations::uploadScreenshot::Output Client::uploadScreenshot(const Operations::uploadScreenshot::Input& input) const {
    using namespace Operations::uploadScreenshot;
    return send<Output>(
        id,
        [&] {
            return multipartRequest("/image/upload", input.headers, input.body.multipartForm,
                                    configuration_.makeBoundary());
        },
        single<Output, Output::Ok>(200));
}

Operations::createChallenge::Output Client::createChallenge(const Operations::createChallenge::Input& input) const {
    using namespace Operations::createChallenge;
    return send<Output>(
        id, [&] { return getRequest("/api/sidecar/auth/pkce-challenge/generate", input.headers); },
        single<Output, Output::Ok>(200));
}

Operations::authCheck::Output Client::authCheck(const Operations::authCheck::Input& input) const {
    using namespace Operations::authCheck;
    return send<Output>(
        id,
        [&] {
            return jsonRequest("/api/sidecar/auth/grant", input.headers,
                               Components::Schemas::encode(input.body.json));
        },
        [](const platform::HttpResponse& response) {
            if (response.statusCode == 200) {
                return Output{{Output::Ok{{Components::Schemas::decode<Components::Schemas::ProfileResponse>(
                    documentedJSON(response))}}}};
            }
            if (response.statusCode == 400) {
                return Output{{Output::BadRequest{
                    {Output::BadRequest::Body::jsonPayload::decode(documentedJSON(response))}}}};
            }
            return Output{{undocumented(response)}};
        });
}
