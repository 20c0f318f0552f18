/*
 * Drives CurlHttpTransport against local peers to check how failures map to HttpTransportError
 * kinds and how requests go out. LocalSocket provides a loopback port that can be closed, which
 * refuses connections, or left listening and silent. TlsEchoServer answers over TLS and is trusted
 * only when QUORVANE_CA_FILE names its CA file. failureOf runs one request and returns the kind of
 * error it throws, and StreamBody supplies an upload of unknown length.
 */
#include "platform/Http/CurlHttpTransport.h"
#include "platform/JSON/JSONDecoding.h"
#include "support/TlsEchoServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using platform::CurlHttpTransport;
using platform::HttpRequest;
using platform::HttpTransportError;
using Kind = HttpTransportError::Kind;

namespace {

// A listening socket on 127.0.0.1; `port()` is free to connect to.
class LocalSocket {
public:
    // Binding with port 0 lets the kernel pick a free port, which getsockname then reports.
    // Nothing is accepted until listen() is called.
    LocalSocket() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LocalSocket() { close(); }
    void listen() { ::listen(fd_, 4); }
    // Resetting fd_ to -1 makes a second close, such as the destructor's after an explicit
    // close(), do nothing.
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    int fd() const { return fd_; }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The transport is taken by value so a test can pass one built with options. After ADD_FAILURE,
// returning Kind::other lets the test carry on when nothing was thrown.
Kind failureOf(const HttpRequest& request, CurlHttpTransport transport = CurlHttpTransport()) {
    try {
        transport.send(request);
    } catch (const HttpTransportError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the request did not fail";
    return Kind::other;
}

HttpRequest get(std::string url) {
    return HttpRequest{"GET", std::move(url), {}, nullptr};
}

// A body of unknown length that yields `size` bytes in small, uneven reads.
class StreamBody : public platform::HttpBody {
public:
    explicit StreamBody(std::size_t size) : size_(size) {}
    std::optional<std::uint64_t> length() const override { return std::nullopt; }
    std::unique_ptr<platform::HttpBodyReader> open() const override {
        struct Reader : platform::HttpBodyReader {
            std::size_t at = 0, size;
            explicit Reader(std::size_t s) : size(s) {}
            // Each call returns the smallest of max, what remains and 7000 bytes, so the transport
            // must keep reading; 0 marks the end. Byte i is 'a' + i % 26.
            std::size_t read(std::uint8_t* buffer, std::size_t max) override {
                std::size_t count = std::min({max, size - at, std::size_t(7000)});
                for (std::size_t i = 0; i < count; ++i) {
                    buffer[i] = static_cast<std::uint8_t>('a' + (at + i) % 26);
                }
                at += count;
                return count;
            }
        };
        return std::make_unique<Reader>(size_);
    }

private:
    std::size_t size_;
};

// Builds the same repeating alphabet StreamBody sends, to compare with the echoed body.
std::string expectedStream(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    return text;
}

} // namespace

TEST(CurlHttpTransportTest, RefusedConnectionAndNonHttpsURLsFail) {
    LocalSocket closed;
    int port = closed.port();
    closed.close();
    EXPECT_EQ(failureOf(get("https://127.0.0.1:" + std::to_string(port) + "/")), Kind::cannotConnect);
    EXPECT_EQ(failureOf(get("http://127.0.0.1:" + std::to_string(port) + "/")), Kind::invalidURL);
    EXPECT_EQ(failureOf(get("not a url")), Kind::invalidURL);
}

TEST(CurlHttpTransportTest, SilentPeerTimesOutAfterTheIdleTimeOut) {
    LocalSocket silent;
    silent.listen();
    std::atomic<bool> done = false;
    // The acceptor takes the connection and never answers, holding it open until done. The client
    // therefore meets silence, not a reset.
    std::thread acceptor([&] {
        int peer = ::accept(silent.fd(), nullptr, nullptr);
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(peer);
    });
    auto request = get("https://127.0.0.1:" + std::to_string(silent.port()) + "/");
    request.idleTimeout = std::chrono::milliseconds(400);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf(request), Kind::timedOut);
    // The 5-second bound shows that the 400 ms idle time-out, not something longer, ended the
    // wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // The transport-wide cap shortens a long request time-out the same way.
    request.idleTimeout = std::chrono::seconds(300);
    started = std::chrono::steady_clock::now();
    // The request asks for 300 s, but the transport's maxIdleTimeout of 400 ms wins.
    EXPECT_EQ(failureOf(request, CurlHttpTransport({.maxIdleTimeout = std::chrono::milliseconds(400)})), Kind::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    done = true;
    acceptor.join();
}

TEST(CurlHttpTransportTest, CertificatesAreAlwaysVerified) {
    testing_support::TlsEchoServer server;
    ASSERT_TRUE(server.running());
    {
        // With the extra CA file cleared, the test server's certificate has no known issuer and
        // must be refused.
        testing_support::ScopedEnv noExtraCA("QUORVANE_CA_FILE", "");
        EXPECT_EQ(failureOf(get(server.url("/echo"))), Kind::untrustedServer);
    }
    // This server's certificate names only example.invalid. Even with its CA trusted, the name
    // does not match the host requested, and the request must fail.
    testing_support::TlsEchoServer wrongHost("DNS:example.invalid");
    ASSERT_TRUE(wrongHost.running());
    testing_support::ScopedEnv trusted("QUORVANE_CA_FILE", wrongHost.caFile().string());
    EXPECT_EQ(failureOf(get(wrongHost.url("/echo"))), Kind::untrustedServer);
}

TEST(CurlHttpTransportTest, APeerAnsweringWithoutHttpIsABadResponse) {
    testing_support::TlsEchoServer server;
    ASSERT_TRUE(server.running());
    testing_support::ScopedEnv trusted("QUORVANE_CA_FILE", server.caFile().string());
    // On /not-http the peer answers with bytes that are not an HTTP response.
    EXPECT_EQ(failureOf(get(server.url("/not-http"))), Kind::badResponse);
}

// An answer's body past the cap fails the request, whether its length was
// announced or it just keeps coming.
TEST(CurlHttpTransportTest, AnswerBodiesPastTheCapFailAsTooLarge) {
    testing_support::TlsEchoServer server;
    ASSERT_TRUE(server.running());
    testing_support::ScopedEnv trusted("QUORVANE_CA_FILE", server.caFile().string());
    for (const char* path : {"/echo", "/endless"}) {
        SCOPED_TRACE(path);
        auto request = get(server.url(path));
        // One path sends a body of announced length and the other streams without end. Both exceed
        // a 100-byte limit.
        request.maxResponseBodySize = 100;
        EXPECT_EQ(failureOf(request), Kind::answerTooLarge);
    }
    // The live cap holds the endless feed too, and is far above any real answer.
    EXPECT_EQ(failureOf(get(server.url("/endless"))), Kind::answerTooLarge);
    auto echo = CurlHttpTransport().send(get(server.url("/echo")));
    EXPECT_EQ(echo.statusCode, 200);
}

TEST(CurlHttpTransportTest, RedirectIsReturnedNotFollowed) {
    testing_support::TlsEchoServer server;
    ASSERT_TRUE(server.running());
    testing_support::ScopedEnv trusted("QUORVANE_CA_FILE", server.caFile().string());
    // The 302 comes back as the answer, with its Location header and body, instead of being
    // followed to /echo.
    auto response = CurlHttpTransport().send(get(server.url("/redirect")));
    EXPECT_EQ(response.statusCode, 302);
    EXPECT_EQ(response.header("location"), server.url("/echo"));
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "moved");
}

TEST(CurlHttpTransportTest, BodiesGoOutWithLengthOrChunkedWithoutExpect) {
    testing_support::TlsEchoServer server;
    ASSERT_TRUE(server.running());
    testing_support::ScopedEnv trusted("QUORVANE_CA_FILE", server.caFile().string());
    struct Case {
        std::shared_ptr<const platform::HttpBody> body;
        std::string expected;
        bool chunked;
    };
    // Larger than three upload buffers plus a remainder, so the streamed body spans several buffer
    // fills and ends on a partial one.
    const std::size_t large = 3 * CurlHttpTransport::kUploadBufferSize + 123;
    // A byte body goes out with Content-Length. A body of unknown length goes chunked, even when
    // it is empty. No case may send an Expect header.
    std::vector<Case> cases = {
        {platform::HttpBody::bytes(std::string_view("{\"a\" : 1}")), "{\"a\" : 1}", false},
        {std::make_shared<StreamBody>(large), expectedStream(large), true},
        {std::make_shared<StreamBody>(0), "", true},
    };
    for (const auto& c : cases) {
        HttpRequest request{"POST", server.url("/echo?x=1"), {{"Accept", "application/json"}}, c.body};
        auto response = CurlHttpTransport().send(request);
        ASSERT_EQ(response.statusCode, 200);
        auto echo = platform::parseJSON(response.body);
        EXPECT_EQ(echo["method"], "POST");
        EXPECT_EQ(echo["path"], "/echo?x=1");
        EXPECT_EQ(echo["chunked"], c.chunked);
        EXPECT_EQ(echo["body"].get<std::string>(), c.expected);
        std::map<std::string, std::string> headers;
        // The echo lists headers as [name, value] pairs; in the map a repeated name keeps its last
        // value.
        for (const auto& pair : echo["headers"]) {
            headers[pair[0].get<std::string>()] = pair[1].get<std::string>();
        }
        EXPECT_FALSE(headers.contains("Expect"));
        EXPECT_EQ(headers["Accept"], "application/json");
        EXPECT_EQ(headers.contains("Content-Length"), !c.chunked);
    }
}
