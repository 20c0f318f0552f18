#pragma once

#include "support/TestEnvironment.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace testing_support {

// Runs tests/support/tls_echo_server.py with a certificate made for it: an
// HTTPS server on 127.0.0.1 that answers /redirect with 302 and anything
// else with a JSON echo of the request. Stopped on destruction.
class TlsEchoServer {
public:
    // `subjectAltName` of the certificate, e.g. "IP:127.0.0.1" or "DNS:localhost".
    explicit TlsEchoServer(const std::string& subjectAltName = "IP:127.0.0.1");
    ~TlsEchoServer();
    TlsEchoServer(const TlsEchoServer&) = delete;
    TlsEchoServer& operator=(const TlsEchoServer&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    std::filesystem::path caFile() const { return dir_.path() / "cert.pem"; }

private:
    ScratchDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> previous_;
};

} // namespace testing_support
