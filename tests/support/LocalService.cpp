/*
 * Runs the Python test service as a child process and talks to it over HTTPS. The constructor
 * spawns python3 on two pipes, reads one READY line for the port and CA file, then points
 * QUORVANE_CA_FILE at that CA; the destructor restores the variable and calls stop(). call() sends
 * a request through libcurl trusting that CA, control() wraps it for the /__control/ endpoints and
 * parses JSON, and the script, grant, outage and query helpers build on control().
 */
#include "support/LocalService.h"
#include "support/SourcePaths.h"

#include "platform/Defaults/Base64.h"

#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace testing_support {

namespace {

constexpr auto startTimeout = std::chrono::seconds(30);
constexpr auto stopTimeout = std::chrono::seconds(10);

// Owns a pipe's two ends and closes any still open. O_CLOEXEC keeps both out of the child; the
// spawn's dup2 copies on stdin and stdout lose that flag and survive the exec.
class Pipe {
public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    int read() const { return fds_[0]; }
    int write() const { return fds_[1]; }
    void closeRead() { closeEnd(0); }
    void closeWrite() { closeEnd(1); }
    // Hands the write end over; the destructor then leaves it open.
    int releaseWrite() { return std::exchange(fds_[1], -1); }

private:
    void closeEnd(int end) {
        if (fds_[end] >= 0) {
            ::close(fds_[end]);
            fds_[end] = -1;
        }
    }
    int fds_[2] = {-1, -1};
};

// Reads one line from fd, giving up at the deadline or at end of file.
std::string readLine(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    // One byte per read(), so nothing past the newline leaves the pipe. Timeout, end of file or a
    // read error return the line without its newline, which the caller's pattern then rejects.
    while (line.empty() || line.back() != '\n') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd entry{fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char c = 0;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        line.push_back(c);
    }
    return line;
}

// libcurl write callback: appends each chunk to the std::string given as CURLOPT_WRITEDATA and
// reports all of it taken.
size_t collect(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

std::string base64Decode(const std::string& text) {
    auto bytes = platform::fromBase64(text);
    if (!bytes) {
        throw std::runtime_error("bad base64 in a recorded body");
    }
    return std::string(bytes->begin(), bytes->end());
}

} // namespace

LocalService::LocalService() {
    const std::string server = std::string(QUORVANE_SOURCE_DIR) + "/tools/testservice/server.py";
    const std::string data = (scratch_.path() / "data").string();
    Pipe output;
    Pipe input;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin reads from `input` and its stdout writes to `output`.
    posix_spawn_file_actions_adddup2(&actions, input.read(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.write(), STDOUT_FILENO);
    std::vector<std::string> args = {"python3", server, "--host", "127.0.0.1", "--port", "0",
                                     "--data", data, "--stop-on-stdin-close"};
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int spawned = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start python3: ") + std::strerror(spawned));
    }
    // Drops the parent's copies of the child's ends: readLine then sees end of file if the child
    // exits, and stdinFd_ is this process's only writer to the child's stdin, so closing it in
    // stop() gives the child end of file.
    output.closeWrite();
    input.closeRead();
    stdinFd_ = input.releaseWrite();

    std::string line = readLine(output.read(), std::chrono::steady_clock::now() + startTimeout);
    // Must match the whole line, newline included: "READY port=43125 ca=/tmp/s/ca.pem\n" gives
    // port 43125 and caFile "/tmp/s/ca.pem". Any other line stops the child, then throws.
    static const std::regex ready(R"(READY port=(\d+) ca=(/.+)\n)");
    std::smatch match;
    if (!std::regex_match(line, match, ready)) {
        stop();
        throw std::runtime_error("the local test service did not start (got \"" + line + "\")");
    }
    port_ = std::stoi(match[1].str());
    caFile_ = match[2].str();
    if (const char* previous = std::getenv("QUORVANE_CA_FILE")) {
        previousCaFile_ = previous;
    }
    ::setenv("QUORVANE_CA_FILE", caFile_.c_str(), 1);
}

// pid_ and stdinFd_ stay -1, and startedHere_ false makes the destructor leave the environment
// alone and skip stop().
LocalService::LocalService(Running running)
    : port_(running.port), caFile_(std::move(running.caFile)), startedHere_(false) {}

LocalService::~LocalService() {
    if (!startedHere_) {
        return;
    }
    if (previousCaFile_) {
        ::setenv("QUORVANE_CA_FILE", previousCaFile_->c_str(), 1);
    } else if (!caFile_.empty()) {
        ::unsetenv("QUORVANE_CA_FILE");
    }
    stop();
}

// SIGTERM, then waitpid polled every 20 ms for up to stopTimeout; a child still running then gets
// SIGKILL and a blocking wait, so it is reaped. A waitpid error leaves done at -1 and skips the
// SIGKILL. A second call does nothing once both handles are -1.
void LocalService::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + stopTimeout;
        int status = 0;
        pid_t done = 0;
        while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (done == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (stdinFd_ >= 0) {
        ::close(stdinFd_);
        stdinFd_ = -1;
    }
}

std::string LocalService::hostPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string LocalService::baseUrl() const {
    return "https://" + hostPort();
}

LocalService::Answer LocalService::call(const std::string& method, const std::string& path, const std::string& body,
                                        const std::vector<std::string>& headers) const {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        throw std::runtime_error("curl_easy_init failed");
    }
    struct curl_slist* list = nullptr;
    for (const auto& header : headers) {
        list = curl_slist_append(list, header.c_str());
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list, curl_slist_free_all);
    const std::string url = baseUrl() + path;
    Answer answer;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Trusts only the service's CA and checks the certificate's host name.
    curl_easy_setopt(handle, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
    // POST passes the body with an explicit length, so zero bytes in it go out too; methods other
    // than POST and GET are set by name and send no body.
    if (method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (method != "GET") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    CURLcode result = curl_easy_perform(handle);
    // Only transport failures throw; HTTP error statuses come back in answer.status.
    if (result != CURLE_OK) {
        throw std::runtime_error("request to the local test service failed: " +
                                 std::string(curl_easy_strerror(result)));
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

nlohmann::json LocalService::control(const std::string& method, const std::string& path,
                                     const std::string& body) const {
    // Any status but 200 throws with the reply's body; a reply that is not JSON makes
    // nlohmann::json::parse throw.
    auto answer = call(method, "/__control/" + path, body, {"Content-Type: application/json"});
    if (answer.status != 200) {
        throw std::runtime_error("control request " + path + " answered " + std::to_string(answer.status) + ": " +
                                 answer.body);
    }
    return nlohmann::json::parse(answer.body);
}

nlohmann::json LocalService::requests() const {
    return control("GET", "requests");
}

nlohmann::json LocalService::state() const {
    return control("GET", "state");
}

void LocalService::script(const ScriptedAnswer& answer) const {
    nlohmann::json request = {{"operation", answer.operation}, {"status", answer.status},
                              {"body", answer.body},           {"delayMs", answer.delayMs},
                              {"times", answer.times},         {"headers", nlohmann::json::object()}};
    request["contentType"] = answer.contentType ? nlohmann::json(*answer.contentType) : nlohmann::json(nullptr);
    // Headers go as a JSON object, so a repeated name keeps its last value.
    for (const auto& [name, value] : answer.headers) {
        request["headers"][name] = value;
    }
    control("POST", "script", request.dump());
}

void LocalService::script(const std::string& operation, int status, std::optional<std::string> contentType,
                          const std::string& body, int delayMs, int times) const {
    script(ScriptedAnswer{operation, status, std::move(contentType), body, delayMs, times, {}});
}

nlohmann::json LocalService::grant(const std::string& challenge, const std::string& flow) const {
    return control("POST", "grant", nlohmann::json{{"challenge", challenge}, {"flow", flow}}.dump());
}

void LocalService::reset() const {
    control("POST", "reset");
}

void LocalService::setOutage(bool down) const {
    control("POST", "outage", nlohmann::json{{"down", down}}.dump());
}

void LocalService::setOutageFrom(const std::string& operation) const {
    control("POST", "outage", nlohmann::json{{"down", true}, {"from", operation}}.dump());
}

std::string LocalService::bodyOf(const nlohmann::json& request) {
    return base64Decode(request.at("body").get<std::string>());
}

// Recorded headers are [name, value] arrays; names compare lower-cased and the first match wins,
// so "content-type" finds "Content-Type".
std::optional<std::string> LocalService::headerOf(const nlohmann::json& request, const std::string& name) {
    auto lower = [](std::string text) {
        for (auto& c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    };
    for (const auto& header : request.at("headers")) {
        if (lower(header.at(0).get<std::string>()) == lower(name)) {
            return header.at(1).get<std::string>();
        }
    }
    return std::nullopt;
}

} // namespace testing_support
