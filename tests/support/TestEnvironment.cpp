/*
 * Scoped installers put a fake dispatch pair, an in-memory defaults store, a bundle or a recording
 * reporter into the platform's process-wide slot, keep what install returned, and put it back on
 * destruction. Helpers spin the Qt loop, count threads and make throwaway folders.
 */
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <random>
#include <thread>
#include <unistd.h>

namespace testing_support {

ScopedFakeDispatch::ScopedFakeDispatch()
    : main_(std::make_shared<platform::FakeMainQueue>()), pool_(std::make_shared<platform::FakeExecutor>()) {
    previous_ = platform::Dispatch::install({main_, pool_});
}

ScopedFakeDispatch::~ScopedFakeDispatch() {
    platform::Dispatch::install(previous_);
}

void ScopedFakeDispatch::drain() {
    // Pool work may post main work and the reverse, so passes repeat until one pass runs nothing
    // on either queue.
    while (pool_->runUntilIdle() + main_->runUntilIdle() > 0) {
    }
}

ScopedDefaults::ScopedDefaults() : defaults_(std::make_shared<platform::UserDefaults>()) {
    previous_ = platform::UserDefaults::install(defaults_);
}

ScopedDefaults::~ScopedDefaults() {
    platform::UserDefaults::install(previous_);
}

ScopedBundle::ScopedBundle(nlohmann::json info, std::map<std::string, std::string> strings) {
    previous_ = platform::Bundle::install(std::make_shared<platform::Bundle>(std::move(info), std::move(strings)));
}

ScopedBundle::ScopedBundle(std::shared_ptr<platform::Bundle> bundle) {
    previous_ = platform::Bundle::install(std::move(bundle));
}

ScopedBundle::~ScopedBundle() {
    platform::Bundle::install(previous_);
}

std::string RecordingReporter::captureError(const platform::ErrorObject& error,
                                            const std::function<void(platform::ReportScope&)>& configure) noexcept {
    platform::ReportScope scope;
    // An empty configure is allowed; the scope is filled before the lock is taken, so the callback
    // never runs under the mutex.
    if (configure) {
        configure(scope);
    }
    std::lock_guard lock(mutex_);
    reports_.push_back({error, scope.extras()});
    // Ids follow the report count: the first report is event-1, the second event-2.
    return "event-" + std::to_string(reports_.size());
}

std::vector<RecordingReporter::Report> RecordingReporter::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

ScopedRecordingReporter::ScopedRecordingReporter() : reporter_(std::make_shared<RecordingReporter>()) {
    previous_ = platform::Reporter::install(reporter_);
}

ScopedRecordingReporter::~ScopedRecordingReporter() {
    platform::Reporter::install(previous_);
}

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Each pass handles Qt events for up to 10 ms, delivers posted events and sleeps 1 ms. The
        // condition is checked before the deadline, so one that already holds returns true even
        // with a zero timeout.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::size_t threadCount() {
    std::size_t count = 0;
    // On Linux this folder has one entry per thread of the process.
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    std::random_device random;
    // The pid, a per-process counter and a random part keep names distinct; the leading pid lets
    // the startup sweep remove folders of ended processes.
    path_ = std::filesystem::temp_directory_path() /
            ("quorvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
             std::to_string(random() % 100000));
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Errors are ignored so destruction never throws.
    std::filesystem::remove_all(path_, ignored);
}

} // namespace testing_support
