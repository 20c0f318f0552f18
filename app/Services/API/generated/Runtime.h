#pragma once

// The pieces of the OpenAPI client runtime that the generated client stands
// on: bodies, accept entries, the undocumented payload, media types, query
// encoding, URL joining and the runtime's error.

#include "platform/Defaults/UserDefaults.h"
#include "platform/Http/HttpTransport.h"
#include "platform/Shared/SharedData.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace OpenAPIRuntime {

// A body of bytes that can be read again, in memory or in a file; making a
// body from shared bytes never copies them. Bodies compare by identity (the
// same body object), never by content.
using HTTPBody = std::shared_ptr<const platform::SharedData>;
HTTPBody makeBody(platform::SharedData bytes);
HTTPBody makeBody(std::string_view text);

// A content type an operation accepts in its answer: `json`, or `other`
// carrying any text. Equal when their texts are equal.
class AcceptableContentType {
public:
    static AcceptableContentType json() { return AcceptableContentType(std::string()); }
    static AcceptableContentType other(std::string text) { return AcceptableContentType(std::move(text), true); }
    // "application/json" in any letter case gives `json`; any other text
    // gives `other` carrying it unchanged.
    static AcceptableContentType fromText(const std::string& text);
    static std::vector<AcceptableContentType> allCases() { return {json()}; }

    bool isJSON() const { return !isOther_; }
    std::string text() const { return isOther_ ? other_ : "application/json"; }
    friend bool operator==(const AcceptableContentType& a, const AcceptableContentType& b) {
        return a.text() == b.text();
    }

private:
    explicit AcceptableContentType(std::string other, bool isOther = false)
        : isOther_(isOther), other_(std::move(other)) {}
    bool isOther_;
    std::string other_;
};

// One entry of an "Accept" field: a content type and its quality in
// thousandths (1000 = 1.0).
struct AcceptHeaderEntry {
    AcceptableContentType contentType = AcceptableContentType::json();
    std::uint16_t quality = 1000;

    std::string text() const;
    friend bool operator==(const AcceptHeaderEntry& a, const AcceptHeaderEntry& b) { return a.text() == b.text(); }
};

// One entry per case of AcceptableContentType::allCases(), each at 1000.
std::vector<AcceptHeaderEntry> defaultAcceptList();
// The entries' texts joined by ", ".
std::string acceptHeaderValue(const std::vector<AcceptHeaderEntry>& entries);

// An answer whose status the operation does not document: its header fields
// and its body, unread.
struct UndocumentedPayload {
    platform::HttpHeaderFields headerFields;
    HTTPBody body;

    // Names the header fields (values of cookie, authorisation and proxy
    // fields redacted) and the body object, never the body's bytes.
    std::string description() const;
    friend bool operator==(const UndocumentedPayload& a, const UndocumentedPayload& b) {
        return a.headerFields == b.headerFields && a.body == b.body;
    }
};

// The `undocumented(statusCode:_:)` case of every operation's output.
struct Undocumented {
    int statusCode = 0;
    UndocumentedPayload payload;
    friend bool operator==(const Undocumented&, const Undocumented&) = default;
};

// "Name: value" for each field, joined by ", ", with the values of fields
// that carry secrets written as "<redacted>".
std::string describeHeaderFields(const platform::HttpHeaderFields& fields);
bool isSecretHeaderField(std::string_view name);

// A media type: type "/" subtype, then ";"-separated parameters.
struct MediaType {
    std::string type;
    std::string subtype;
    std::vector<std::string> parameters;
    static std::optional<MediaType> parse(std::string_view text);
};

// Whether a documented answer with this "Content-Type" may be read as JSON:
// yes when the field is absent, unparsable or a wildcard range, else only
// for application/json in any letter case, with any parameters.
bool acceptsAsJSON(const std::optional<std::string>& contentType);

// Percent-encodes one query name or value: ASCII letters, digits and
// "-._~" stay, a space becomes "%20", every other UTF-8 byte "%XX"
// (upper-case hex). Invalid UTF-8 is first repaired to U+FFFD.
std::string percentEncodeQueryComponent(std::string_view text);
// "name=value&name=value", form style, each item exploded.
std::string formQuery(const std::vector<std::pair<std::string, std::string>>& items);

// A server URL split into its parts.
struct ServerURL {
    std::string scheme;     // "https"
    std::string authority;  // host[:port]
    std::string path;       // "" or starting with "/"
    std::string query;      // without "?"

    // Nothing when the text is not a valid absolute URL with a host.
    static std::optional<ServerURL> parse(std::string_view text);
    std::string text() const;
};

// The request's path (with its query) appended to the server URL's path as
// text; the request's query replaces the server's. Nothing when the result
// is not a valid URL.
std::optional<std::string> requestURL(const ServerURL& server, std::string_view pathAndQuery);

// A failure of the client while building a request, sending it or reading
// the answer. Carries the operation, the request line, the server URL and
// the answer's status and header fields, never the input or the bodies.
class ClientRuntimeError : public std::runtime_error {
public:
    enum class Cause {
        encodingFailed,         // a query value or JSON payload could not be encoded
        multipartRuleBroken,    // a declared part given twice
        invalidRequestURL,      // server URL and path do not form a URL
        transportFailed,        // no HTTP answer (see underlying)
        unexpectedContentType,  // a documented status with a non-JSON content type
        missingBody,            // a documented status without a body
        decodingFailed,         // a documented status whose body is not the documented JSON
    };

    struct Context {
        std::string operationID;
        std::string method;
        std::string path;  // with query
        std::string serverURL;
        std::optional<int> responseStatus;
        platform::HttpHeaderFields responseHeaderFields;
    };

    ClientRuntimeError(Cause cause, std::string causeDescription, Context context,
                       std::exception_ptr underlying = nullptr);

    Cause cause() const { return cause_; }
    const std::string& causeDescription() const { return causeDescription_; }
    const Context& context() const { return context_; }
    const std::string& operationID() const { return context_.operationID; }
    std::exception_ptr underlyingError() const { return underlying_; }

private:
    Cause cause_;
    std::string causeDescription_;
    Context context_;
    std::exception_ptr underlying_;
};

} // namespace OpenAPIRuntime
