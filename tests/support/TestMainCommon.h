#pragma once

#include "platform/Bundle/BundleTranslator.h"
#include "platform/Dispatch/QtMainQueue.h"
#include "platform/Dispatch/TaskPool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

// Scratch folders of test processes that ended without cleaning up (killed
// at a time-out, crashed): removed by the next test process.
inline void removeFoldersOfEndedTestProcesses() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), error)) {
        std::string name = entry.path().filename().string();
        std::string rest;
        for (std::string prefix : {"quorvane-tests-", "quorvane-test-"}) {
            if (name.starts_with(prefix)) {
                rest = name.substr(prefix.size());
                break;
            }
        }
        auto digits = rest.substr(0, rest.find('-'));
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) {
            continue;
        }
        pid_t pid = static_cast<pid_t>(std::stol(digits));
        struct stat info {};
        if (::kill(pid, 0) != 0 && errno == ESRCH && ::lstat(entry.path().c_str(), &info) == 0 &&
            S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

// Points every per-user location at a private scratch folder so tests never
// touch the real home, then installs the live queues and, as the app does,
// the string tables' translator.
inline void prepareProcess() {
    removeFoldersOfEndedTestProcesses();
    auto base = std::filesystem::temp_directory_path() / ("quorvane-tests-" + std::to_string(::getpid()));
    for (const char* sub : {"config", "state", "runtime"}) {
        std::filesystem::create_directories(base / sub);
        std::filesystem::permissions(base / sub, std::filesystem::perms::owner_all);
    }
    ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (base / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
    platform::Dispatch::install({std::make_shared<platform::QtMainQueue>(), std::make_shared<platform::TaskPool>()});
    platform::BundleTranslator::install();
}

inline void cleanUpProcess() {
    auto base = std::filesystem::temp_directory_path() / ("quorvane-tests-" + std::to_string(::getpid()));
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
}

} // namespace testing_support
