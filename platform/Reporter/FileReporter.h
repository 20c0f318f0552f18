#pragma once

#include "platform/Reporter/Reporter.h"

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
    ~FileReporter() override;

    std::string captureError(const ErrorObject& error,
                             const std::function<void(ReportScope&)>& configureScope) noexcept override;

    // Waits until every queued post has been tried (for tests and shutdown).
    void flush();

    static std::filesystem::path defaultFile();

private:
    void post(const std::string& body);

    std::filesystem::path file_;
    ReporterOptions options_;
    std::string caFile_;
    std::mutex mutex_;
    std::unique_ptr<SerialQueue> sender_;
    int pendingPosts_ = 0;
};

} // namespace platform
