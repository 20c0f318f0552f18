/*
 * Supplies the pieces every transport shares: an in-memory request body, header lookup that
 * ignores letter case, the error type's names and retry rule, and the process-wide transport slot.
 * The slot is one static shared pointer guarded by one static mutex. shared() fills it with a
 * libcurl transport on first use, and install() swaps in another and hands back the old one.
 */
#include "platform/Http/HttpTransport.h"

#include "platform/Http/CurlHttpTransport.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

class BytesBody : public HttpBody {
public:
    explicit BytesBody(Data data) : data_(std::move(data)) {}
    std::optional<std::uint64_t> length() const override { return data_.size(); }
    // Each call makes a fresh reader that starts at byte 0, so the body can be read again from the
    // start. The reader refers to this body's bytes rather than holding its own copy.
    std::unique_ptr<HttpBodyReader> open() const override {
        struct Reader : HttpBodyReader {
            const Data& data;
            std::size_t at = 0;
            explicit Reader(const Data& d) : data(d) {}
            std::size_t read(std::uint8_t* buffer, std::size_t size) override {
                // Takes the smaller of the room given and the bytes left. For example, with 10
                // bytes left and a larger buffer this gives 10, and the next call gives 0, which
                // ends the body.
                std::size_t count = std::min(size, data.size() - at);
                if (count) {
                    std::memcpy(buffer, data.data() + at, count);
                }
                at += count;
                return count;
            }
        };
        return std::make_unique<Reader>(data_);
    }

private:
    Data data_;
};

std::mutex& transportMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<HttpTransport>& installedTransport() {
    static std::shared_ptr<HttpTransport> transport;
    return transport;
}

// Unequal lengths fail at once. Each char goes through unsigned char because std::tolower needs a
// value representable as unsigned char.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

// Scans in order and returns the first match, so a repeated field yields its earliest value; it
// returns nullopt when no name matches.
std::optional<std::string> headerValue(const HttpHeaderFields& fields, std::string_view name) {
    for (const auto& [fieldName, value] : fields) {
        if (equalsIgnoringCase(fieldName, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::shared_ptr<const HttpBody> HttpBody::bytes(Data data) {
    return std::make_shared<BytesBody>(std::move(data));
}

std::shared_ptr<const HttpBody> HttpBody::bytes(std::string_view text) {
    return bytes(Data(text.begin(), text.end()));
}

// Reads in fixed-size blocks until read returns 0. An exception from read passes to the caller,
// and the bytes gathered so far are dropped.
Data readWholeBody(const HttpBody& body) {
    Data out;
    auto reader = body.open();
    std::uint8_t buffer[16384];
    while (std::size_t count = reader->read(buffer, sizeof buffer)) {
        out.insert(out.end(), buffer, buffer + count);
    }
    return out;
}

// The error code is the kind's position in the enum, and the message leads with the kind's name;
// for example, timedOut with "stalled" gives "timed out: stalled".
HttpTransportError::HttpTransportError(Kind kind, const std::string& description)
    : PlatformError(ErrorObject{"HttpTransportError", static_cast<long>(kind),
                                std::string(kindName(kind)) + ": " + description, {}}),
      kind_(kind) {}

std::string_view HttpTransportError::kindName(Kind kind) {
    switch (kind) {
    case Kind::invalidURL:
        return "invalid URL";
    case Kind::cannotConnect:
        return "cannot connect";
    case Kind::timedOut:
        return "timed out";
    case Kind::untrustedServer:
        return "untrusted server";
    case Kind::bodyFailed:
        return "request body failed";
    case Kind::badResponse:
        return "bad response";
    case Kind::other:
        return "transport failed";
    case Kind::answerTooLarge:
        return "answer too large";
    }
    return "transport failed";
}

bool HttpTransportError::mayPass() const {
    switch (kind_) {
    case Kind::cannotConnect:
    case Kind::timedOut:
    case Kind::untrustedServer:
    case Kind::badResponse:
        return true;
    case Kind::invalidURL:
    case Kind::bodyFailed:
    case Kind::other:
    case Kind::answerTooLarge:
        return false;
    }
    return false;
}

// Creates the libcurl transport lazily under the lock, so concurrent first calls make only one.
std::shared_ptr<HttpTransport> HttpTransport::shared() {
    std::lock_guard lock(transportMutex());
    auto& transport = installedTransport();
    if (!transport) {
        transport = std::make_shared<CurlHttpTransport>();
    }
    return transport;
}

std::shared_ptr<HttpTransport> HttpTransport::install(std::shared_ptr<HttpTransport> transport) {
    std::lock_guard lock(transportMutex());
    // After the swap, `transport` holds the previous one. Installing null makes the next shared()
    // build a fresh libcurl transport, and holders of the old pointer keep it alive.
    std::swap(installedTransport(), transport);
    return transport;
}

} // namespace platform
