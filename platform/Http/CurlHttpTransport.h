#pragma once

#include "platform/Http/HttpTransport.h"

#include <chrono>
#include <optional>

namespace platform {

// The live transport over libcurl: one easy handle per call, used on the
// calling thread. HTTP/1.1 over https only; certificate and host name are
// always verified, against the system's roots plus, when the environment
// variable QUORVANE_CA_FILE names one, the certificates of that file (so a
// local test service can be trusted). Redirects are not followed. Bodies of
// unknown length are streamed chunked through a 16,384-byte upload buffer
// with no "Expect: 100-continue" round trip.
class CurlHttpTransport : public HttpTransport {
public:
    struct Options {
        // When set, no request waits longer than this for bytes to move
        // (tests shorten the idle time-out with it).
        std::optional<std::chrono::milliseconds> maxIdleTimeout;
    };

    CurlHttpTransport() = default;
    explicit CurlHttpTransport(Options options) : options_(options) {}

    HttpResponse send(const HttpRequest& request) override;

    static constexpr long kUploadBufferSize = 16384;

private:
    Options options_;
};

} // namespace platform
