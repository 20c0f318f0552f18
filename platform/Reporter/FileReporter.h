#pragma once

#include "platform/Reporter/Reporter.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

namespace platform {

class SerialQueue;

// Writes each report as one JSON line to a file and, when an endpoint is set,
// posts it there from a queue of its own.
class FileReporter : public Reporter {
public:
    FileReporter(std::filesystem::path file, ReporterOptions options, std::string caFile = {});

    std::string captureError(const ErrorObject& error,
                             const std::function<void(ReportScope&)>& configureScope) noexcept override;

    // Waits until every queued post has been tried (for tests and shutdown).
    void flush();

    static std::filesystem::path defaultFile();

    // Pending posts are dropped and one in flight is aborted: quitting never
    // waits for the network.
    ~FileReporter() override;

private:
    void post(const std::string& body);

    std::filesystem::path file_;
    ReporterOptions options_;
    std::string caFile_;
    std::mutex mutex_;
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<SerialQueue> sender_;
    int pendingPosts_ = 0;
};

} // namespace platform
