#pragma once

#include "platform/Http/HttpTransport.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A scripted transport for tests: answers by request path (the URL's path
// without its query) and keeps every request it was sent, its body read whole.
// A request to a path with no answer fails as "cannot connect".
class FakeHttpTransport : public HttpTransport {
public:
    struct Answer {
        int statusCode = 200;
        HttpHeaderFields headerFields;
        std::string body;
        // When set, the request fails with this error instead of answering.
        std::optional<HttpTransportError> failure;

        // An answer with "Content-Type: application/json".
        static Answer json(int statusCode, std::string body);
        static Answer status(int statusCode, std::string body = {}, HttpHeaderFields headerFields = {});
        static Answer error(HttpTransportError::Kind kind, const std::string& description = "scripted failure");
    };

    struct SentRequest {
        std::string method;
        std::string url;
        std::string path;   // the URL's path, without query
        std::string query;  // after "?", or empty
        HttpHeaderFields headerFields;
        bool hasBody = false;
        std::optional<std::uint64_t> declaredLength;  // the body's own length, when known
        std::string body;                             // the body's bytes, read whole
        std::chrono::milliseconds idleTimeout{0};

        std::optional<std::string> header(std::string_view name) const { return headerValue(headerFields, name); }
    };

    // Answers every request to `path` with this answer, until replaced.
    void answer(const std::string& path, Answer answer);
    // Answers the next request to `path` with this answer, once; queued
    // answers come before the standing one.
    void enqueue(const std::string& path, Answer answer);
    // Decides before the scripted answers; returning nothing falls through.
    void setHandler(std::function<std::optional<Answer>(const SentRequest&)> handler);

    std::vector<SentRequest> requests() const;
    std::vector<SentRequest> requests(const std::string& path) const;
    void clear();

    HttpResponse send(const HttpRequest& request) override;

    // Splits an absolute URL into its path and query.
    static std::pair<std::string, std::string> pathAndQuery(const std::string& url);

private:
    mutable std::mutex mutex_;
    std::map<std::string, Answer> standing_;
    std::map<std::string, std::deque<Answer>> queued_;
    std::function<std::optional<Answer>(const SentRequest&)> handler_;
    std::vector<SentRequest> requests_;
};

} // namespace platform
