/*
 * Starts a local TLS echo service for tests. openssl makes a throwaway self-signed certificate in
 * a scratch folder, a Python script serves with it and writes its port to a file, and the
 * destructor terminates and reaps that process. ScopedEnv sets an environment variable for its
 * lifetime, then restores or removes it.
 */
#include "support/TlsEchoServer.h"
#include "support/SourcePaths.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testing_support {
namespace {

// Runs a command found on PATH with output and errors sent to /dev/null, waits for it, and returns
// its exit code, or -1 if it could not start or did not exit normally.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TlsEchoServer::TlsEchoServer(const std::string& subjectAltName) {
    auto cert = (dir_.path() / "cert.pem").string();
    auto key = (dir_.path() / "key.pem").string();
    // If the certificate cannot be made, the constructor returns before any process starts.
    if (run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
             "-subj", "/CN=quorvane-test", "-addext", "subjectAltName=" + subjectAltName}) != 0) {
        return;
    }
    auto portFile = (dir_.path() / "port").string();
    std::string script = std::string(QUORVANE_SOURCE_DIR) + "/tests/support/tls_echo_server.py";
    std::vector<std::string> args = {"python3", script, cert, key, portFile};
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        return;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Polls every 20 ms for up to 15 s until the port file yields a number; on time-out the
    // constructor just returns with the process still running.
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(portFile);
        if (in >> port_) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TlsEchoServer::~TlsEchoServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may replace the string getenv returned.
    if (const char* old = std::getenv(name)) {
        previous_ = old;
    }
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

} // namespace testing_support
