#pragma once

#include "platform/Dispatch/QtMainQueue.h"
#include "platform/Dispatch/TaskPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace testing_support {

// Points every per-user location at a private scratch folder so tests never
// touch the real home, then installs the live queues.
inline void prepareProcess() {
    auto base = std::filesystem::temp_directory_path() / ("quorvane-tests-" + std::to_string(::getpid()));
    for (const char* sub : {"config", "state", "runtime"}) {
        std::filesystem::create_directories(base / sub);
        std::filesystem::permissions(base / sub, std::filesystem::perms::owner_all);
    }
    ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (base / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
    platform::Dispatch::install({std::make_shared<platform::QtMainQueue>(), std::make_shared<platform::TaskPool>()});
}

inline void cleanUpProcess() {
    auto base = std::filesystem::temp_directory_path() / ("quorvane-tests-" + std::to_string(::getpid()));
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
}

} // namespace testing_support
