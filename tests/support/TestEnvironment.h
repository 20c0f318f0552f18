#pragma once

#include "platform/Bundle/Bundle.h"
#include "platform/Defaults/UserDefaults.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Dispatch/FakeExecutor.h"
#include "platform/Dispatch/FakeMainQueue.h"
#include "platform/Reporter/Reporter.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace testing_support {

// Installs a fake main queue and task pool for the life of the object.
class ScopedFakeDispatch {
public:
    ScopedFakeDispatch();
    ~ScopedFakeDispatch();
    platform::FakeMainQueue& main() { return *main_; }
    platform::FakeExecutor& pool() { return *pool_; }
    // Runs pool work and main work until both are idle.
    void drain();

private:
    std::shared_ptr<platform::FakeMainQueue> main_;
    std::shared_ptr<platform::FakeExecutor> pool_;
    platform::Dispatch::Queues previous_;
};

// Installs an in-memory user-defaults store for the life of the object.
class ScopedDefaults {
public:
    ScopedDefaults();
    ~ScopedDefaults();
    platform::UserDefaults& defaults() { return *defaults_; }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::UserDefaults> previous_;
};

// Installs a main bundle with the given info dictionary.
class ScopedBundle {
public:
    explicit ScopedBundle(nlohmann::json info, std::map<std::string, std::string> strings = {});
    // Installs the given bundle (one loaded from a folder, ...).
    explicit ScopedBundle(std::shared_ptr<platform::Bundle> bundle);
    ~ScopedBundle();

private:
    std::shared_ptr<platform::Bundle> previous_;
};

// A reporter that keeps every report it is given.
class RecordingReporter : public platform::Reporter {
public:
    struct Report {
        platform::ErrorObject error;
        nlohmann::json extras;
    };
    std::string captureError(const platform::ErrorObject& error,
                             const std::function<void(platform::ReportScope&)>& configure) noexcept override;
    std::vector<Report> reports() const;

private:
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
};

// Installs a RecordingReporter for the life of the object.
class ScopedRecordingReporter {
public:
    ScopedRecordingReporter();
    ~ScopedRecordingReporter();
    RecordingReporter& reporter() { return *reporter_; }

private:
    std::shared_ptr<RecordingReporter> reporter_;
    std::shared_ptr<platform::Reporter> previous_;
};

// Spins the Qt event loop until the condition holds or the time runs out.
bool pumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// How many threads this process runs now.
std::size_t threadCount();

// A fresh directory under the test's scratch area, removed on destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace testing_support
