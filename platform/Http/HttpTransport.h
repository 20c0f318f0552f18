#pragma once

#include "platform/Data/Data.h"
#include "platform/Reporter/ErrorObject.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Header fields in the order they were set; names compare without regard to case.
using HttpHeaderFields = std::vector<std::pair<std::string, std::string>>;

// The first value of a header field, found by its name in any letter case.
std::optional<std::string> headerValue(const HttpHeaderFields& fields, std::string_view name);

// Reads one request body from its start.
class HttpBodyReader {
public:
    virtual ~HttpBodyReader() = default;
    // Copies up to `size` next bytes into `buffer` and returns their count;
    // 0 means the body has ended. Throws when the body cannot be produced.
    virtual std::size_t read(std::uint8_t* buffer, std::size_t size) = 0;
};

// A request body: bytes whose length is known in advance (sent with
// Content-Length), or a stream of unknown length (sent chunked). Either can
// be read again from the start, and then yields the same bytes.
class HttpBody {
public:
    virtual ~HttpBody() = default;
    virtual std::optional<std::uint64_t> length() const = 0;
    virtual std::unique_ptr<HttpBodyReader> open() const = 0;

    // A body of these bytes, with their length.
    static std::shared_ptr<const HttpBody> bytes(Data data);
    static std::shared_ptr<const HttpBody> bytes(std::string_view text);
};

// Reads a whole body into memory (for fakes and tests).
Data readWholeBody(const HttpBody& body);

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string url;     // absolute https URL
    HttpHeaderFields headerFields;
    std::shared_ptr<const HttpBody> body;  // none for a request without a body
    // The request fails when no byte moves for this long (not a cap on the
    // whole exchange: a long upload that keeps moving never times out).
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    // The request fails (answerTooLarge) once the answer's body passes this
    // many bytes; the service's answers are small JSON objects, so only a
    // broken or hostile peer gets near it.
    std::uint64_t maxResponseBodySize = kMaxResponseBodySize;

    static constexpr std::uint64_t kMaxResponseBodySize = 16 * 1024 * 1024;
};

struct HttpResponse {
    int statusCode = 0;
    HttpHeaderFields headerFields;
    Data body;

    std::optional<std::string> header(std::string_view name) const { return headerValue(headerFields, name); }
};

// A request that got no HTTP answer. Reported as the platform's own error
// (domain "HttpTransportError", code = the kind's position).
class HttpTransportError : public PlatformError {
public:
    enum class Kind {
        invalidURL,        // not an absolute https URL
        cannotConnect,     // refused, unreachable, name not resolved
        timedOut,          // nothing moved for the idle time-out
        untrustedServer,   // certificate or host name not accepted
        bodyFailed,        // the request body could not be produced
        badResponse,       // not an HTTP answer, or the connection broke mid-answer
        other,
        answerTooLarge,    // the answer's body passed maxResponseBodySize (an answer all the same)
    };

    // True when no HTTP answer arrived for a reason that may pass (no
    // connection, a time-out, a failed TLS handshake, a connection that
    // broke): trying the same request again later may succeed.
    bool mayPass() const;

    HttpTransportError(Kind kind, const std::string& description);
    Kind kind() const { return kind_; }
    static std::string_view kindName(Kind kind);

private:
    Kind kind_;
};

// Sends HTTP requests. One call is one exchange: it blocks the calling thread
// until the whole answer has arrived or the request failed, so it must be
// called on a task-pool thread, never on the main thread. Safe to call from
// several threads at once.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Returns any HTTP answer, whatever its status (a 3xx is not followed);
    // throws HttpTransportError when there is none.
    virtual HttpResponse send(const HttpRequest& request) = 0;

    // The process's transport: the libcurl one unless another is installed.
    static std::shared_ptr<HttpTransport> shared();
    // Installs a transport (tests install a fake); returns the previous one.
    static std::shared_ptr<HttpTransport> install(std::shared_ptr<HttpTransport> transport);
};

} // namespace platform
