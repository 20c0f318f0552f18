#pragma once

#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace testing_support {

// The local test service (tools/testservice/server.py) on a free loopback port,
// with its data in a scratch folder. While the object lives, QUORVANE_CA_FILE
// names the service's CA so the app's HTTP layer trusts it; the destructor
// stops the server and restores the variable.
class LocalService {
public:
    // One scripted answer for the next `times` valid calls of an operation
    // ("startSession", "imageStep", ..., "authCheck").
    struct ScriptedAnswer {
        std::string operation;
        int status = 200;
        std::optional<std::string> contentType = std::string("application/json");
        std::string body;
        int delayMs = 0;
        int times = 1;
        std::vector<std::pair<std::string, std::string>> headers = {};
    };

    LocalService();
    // A service someone else started (tools/run does, for the app it
    // starts): only talked to, never stopped, and QUORVANE_CA_FILE is left alone.
    struct Running {
        int port = 0;
        std::string caFile;
    };
    explicit LocalService(Running running);
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    int port() const { return port_; }
    std::string hostPort() const;  // "127.0.0.1:PORT", the form API_URL takes
    std::string baseUrl() const;   // "https://127.0.0.1:PORT"
    const std::string& caFile() const { return caFile_; }

    // Every recorded request, oldest first: method, path, query, headers
    // ([name, value] pairs in order), body (base64), chunked, operation.
    nlohmann::json requests() const;
    // Demos with their steps, screenshots, grants and settings.
    nlohmann::json state() const;
    void script(const ScriptedAnswer& answer) const;
    void script(const std::string& operation, int status, std::optional<std::string> contentType,
                const std::string& body, int delayMs = 0, int times = 1) const;
    // Grants a pending sign-in as the login ("login") or sign-up ("signup")
    // page's form would; returns the granted profile.
    nlohmann::json grant(const std::string& challenge, const std::string& flow = "login") const;
    void reset() const;
    // While down, every API request loses its connection without an answer
    // (as if the service were gone); control calls still work.
    void setOutage(bool down) const;
    // An outage that begins with the first request of the operation (that
    // request lost too), until setOutage(false).
    void setOutageFrom(const std::string& operation) const;

    // The raw bytes of a recorded request's body.
    static std::string bodyOf(const nlohmann::json& request);
    // A recorded request's header field by name, any letter case.
    static std::optional<std::string> headerOf(const nlohmann::json& request, const std::string& name);

    // Sends one request to the service (trusting its CA); for control calls
    // and for tests that need a plain client. Returns status and body.
    struct Answer {
        long status = 0;
        std::string body;
    };
    Answer call(const std::string& method, const std::string& path, const std::string& body = {},
                const std::vector<std::string>& headers = {}) const;

private:
    nlohmann::json control(const std::string& method, const std::string& path, const std::string& body = {}) const;
    void stop();

    ScratchDir scratch_;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int port_ = 0;
    std::string caFile_;
    std::optional<std::string> previousCaFile_;
    bool startedHere_ = true;
};

} // namespace testing_support
