/*
 * Sends one HTTPS request through a libcurl easy handle and either returns an HttpResponse or
 * throws an HttpTransportError. send keeps an Exchange on its stack and passes its address to
 * every callback: readBody and seekBody stream the request body, writeBody and readHeader collect
 * the answer, and onProgress watches for stalls. The callbacks only note why they stopped a
 * transfer. After curl_easy_perform returns, send checks those notes before libcurl's result code,
 * so the callback's reason wins over libcurl's generic abort.
 */
#include "platform/Http/CurlHttpTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// State shared by send and its callbacks for one transfer. lastMoved starts at -1 so that the
// first progress call, with 0 bytes moved, counts as movement and starts the idle clock.
struct Exchange {
    const HttpRequest* request = nullptr;
    std::unique_ptr<HttpBodyReader> reader;
    std::string bodyFailure;
    HttpResponse response;
    std::chrono::milliseconds idleTimeout{0};
    curl_off_t lastMoved = -1;
    Clock::time_point lastChange = Clock::now();
    bool idleExpired = false;
    bool bodyTooLarge = false;
};

// The body is opened on the first read only. Exceptions must not cross libcurl's C frames, so they
// are caught here and their text is kept for send, and CURL_READFUNC_ABORT ends the transfer; a
// read of 0 bytes tells libcurl the body is done.
std::size_t readBody(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    try {
        if (!exchange->reader) {
            exchange->reader = exchange->request->body->open();
        }
        return exchange->reader->read(reinterpret_cast<std::uint8_t*>(buffer), size * count);
    } catch (const std::exception& error) {
        exchange->bodyFailure = error.what();
    } catch (...) {
        exchange->bodyFailure = "unknown failure";
    }
    return CURL_READFUNC_ABORT;
}

// libcurl asks to go back when it must send the body again; the body starts
// over and yields the same bytes.
int seekBody(void* user, curl_off_t offset, int origin) {
    auto* exchange = static_cast<Exchange*>(user);
    if (origin != SEEK_SET || offset < 0) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    try {
        // Reaches the offset by reopening the body and discarding bytes in 4096-byte steps: offset
        // 10000 reads 4096, 4096 and 1808. A body that ends before the offset fails the seek
        // instead of resending a shorter body.
        exchange->reader = exchange->request->body->open();
        std::uint8_t skip[4096];
        auto left = static_cast<std::uint64_t>(offset);
        while (left > 0) {
            std::size_t got = exchange->reader->read(skip, static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof skip)));
            if (got == 0) {
                return CURL_SEEKFUNC_FAIL;
            }
            left -= got;
        }
        return CURL_SEEKFUNC_OK;
    } catch (...) {
        return CURL_SEEKFUNC_FAIL;
    }
}

// Keeps the whole chunk or none of it: with a 1000-byte cap and 900 bytes kept, a 200-byte chunk
// is refused, so the body never passes the cap. This also covers bodies with no announced length,
// which the size option cannot check.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    auto* bytes = reinterpret_cast<std::uint8_t*>(data);
    if (exchange->response.body.size() + size * count > exchange->request->maxResponseBodySize) {
        // Returning less than was given makes libcurl end the transfer.
        exchange->bodyTooLarge = true;
        return 0;
    }
    exchange->response.body.insert(exchange->response.body.end(), bytes, bytes + size * count);
    return size * count;
}

// Header lines arrive with their CRLF attached; only space, tab, CR and LF are stripped.
std::string trimmed(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// libcurl passes each header line on its own, including status lines and the closing blank line.
// Lines with no colon or a leading colon are skipped; fields keep their order, case and
// duplicates.
std::size_t readHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new status line (an interim 1xx answer came first): start over.
        exchange->response.headerFields.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        exchange->response.headerFields.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
    return size * count;
}

// libcurl calls this periodically even while nothing flows. Any change in uploaded plus downloaded
// bytes restarts the clock. Once the count has stood still for idleTimeout, a nonzero return
// aborts the transfer and idleExpired tells send why: with 30000 ms, a transfer stuck at 5000
// bytes is cut on the first call 30 s after it stalled.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* exchange = static_cast<Exchange*>(user);
    curl_off_t moved = downloaded + uploaded;
    auto now = Clock::now();
    if (moved != exchange->lastMoved) {
        exchange->lastMoved = moved;
        exchange->lastChange = now;
        return 0;
    }
    if (now - exchange->lastChange >= exchange->idleTimeout) {
        exchange->idleExpired = true;
        return 1;
    }
    return 0;
}

// Classifies libcurl failures that no Exchange flag explains; any code not listed,
// CURLE_ABORTED_BY_CALLBACK included, becomes other.
HttpTransportError::Kind kindOf(CURLcode code) {
    using Kind = HttpTransportError::Kind;
    switch (code) {
    case CURLE_URL_MALFORMAT:
        return Kind::invalidURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return Kind::cannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return Kind::timedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return Kind::untrustedServer;
    case CURLE_READ_ERROR:
    case CURLE_SEND_FAIL_REWIND:
        return Kind::bodyFailed;
    // Only https addresses reach libcurl, so an unsupported protocol is the
    // peer's: an answer that is not HTTP at all ("Received HTTP/0.9").
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
        return Kind::badResponse;
    default:
        return Kind::other;
    }
}

// curl_global_init is not thread-safe and must finish before any handle exists; call_once runs it
// on the first send and makes concurrent first calls wait for it.
void initializeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Uses libcurl's own URL parser, so the scheme checked here is the one libcurl will act on; text
// that does not parse counts as not https.
bool isHttpsURL(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
        return false;
    }
    bool https = std::strcmp(scheme, "https") == 0;
    curl_free(scheme);
    return https;
}

// Owns the list passed to CURLOPT_HTTPHEADER; it lives until send returns, because libcurl reads
// it during curl_easy_perform.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const std::string& name, const std::string& value) {
        // "Name;" is libcurl's way of sending a field with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
    }
    // A bare "Name:" makes libcurl drop its own field of that name instead of sending one.
    void remove(const std::string& name) { list = curl_slist_append(list, (name + ":").c_str()); }
};

} // namespace

HttpResponse CurlHttpTransport::send(const HttpRequest& request) {
    initializeOnce();
    if (!isHttpsURL(request.url)) {
        throw HttpTransportError(HttpTransportError::Kind::invalidURL, "not an https URL: " + request.url);
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) {
        throw HttpTransportError(HttpTransportError::Kind::other, "cannot create a connection handle");
    }
    CURL* curl = handle.get();

    Exchange exchange;
    exchange.request = &request;
    exchange.idleTimeout = request.idleTimeout;
    if (options_.maxIdleTimeout) {
        exchange.idleTimeout = std::min(exchange.idleTimeout, *options_.maxIdleTimeout);
    }
    // The idle limit is the request's, capped by maxIdleTimeout and raised to at least 1 ms: 0 ms
    // under a 500 ms cap becomes 1 ms. A zero would make the connect time-out below fall back to
    // libcurl's default.
    exchange.idleTimeout = std::max(exchange.idleTimeout, std::chrono::milliseconds(1));

    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // An extra trusted certificate for a local service; the system's roots
    // stay trusted through the default CA directory.
    if (const char* caFile = std::getenv("QUORVANE_CA_FILE"); caFile && *caFile) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
    }
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(exchange.idleTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
    // An announced length over the cap fails before any byte is kept.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxResponseBodySize));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);

    HeaderList headers;
    for (const auto& [name, value] : request.headerFields) {
        headers.add(name, value);
    }
    // libcurl would add "Accept: */*" and, for large or streamed bodies,
    // "Expect: 100-continue"; neither belongs to these requests.
    if (!headerValue(request.headerFields, "Accept")) {
        headers.remove("Accept");
    }
    headers.remove("Expect");

    // A plain GET sends no body. Every other request goes through POST's body handling, with a
    // custom method line for anything but POST, and a non-GET request without a body sends an
    // empty body of length 0.
    if (request.method == "GET" && !request.body) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method != "POST") {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        if (request.body) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
            curl_easy_setopt(curl, CURLOPT_READDATA, &exchange);
            curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, seekBody);
            curl_easy_setopt(curl, CURLOPT_SEEKDATA, &exchange);
            curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
            // A known length goes out as Content-Length; an unknown one needs the explicit chunked
            // field so that libcurl streams the body.
            if (auto length = request.body->length()) {
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(*length));
            } else {
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
                headers.add("Transfer-Encoding", "chunked");
            }
        } else if (request.method != "GET") {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        }
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

    CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        std::string detail = errorText[0] ? errorText : curl_easy_strerror(result);
        // Callback reasons are checked first, because libcurl reports writeBody's 0 only as a
        // write error and onProgress's abort only as a callback abort.
        if (exchange.bodyTooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            throw HttpTransportError(HttpTransportError::Kind::answerTooLarge,
                                     "the answer's body passed " + std::to_string(request.maxResponseBodySize) +
                                         " bytes");
        }
        if (exchange.idleExpired) {
            throw HttpTransportError(HttpTransportError::Kind::timedOut,
                                     "no data moved for " + std::to_string(exchange.idleTimeout.count()) + " ms");
        }
        if (!exchange.bodyFailure.empty()) {
            throw HttpTransportError(HttpTransportError::Kind::bodyFailed, exchange.bodyFailure);
        }
        throw HttpTransportError(kindOf(result), detail);
    }
    long status = 0;
    // Any status, 4xx and 5xx included, is returned as a response rather than thrown.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    exchange.response.statusCode = static_cast<int>(status);
    return std::move(exchange.response);
}

} // namespace platform
