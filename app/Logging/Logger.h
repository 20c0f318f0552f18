#pragma once

#include <array>
#include <exception>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

namespace platform {
class ReportScope;
}

// The reporting platforms; each is a key of Logger::platforms().
enum class LogPlatform { crashReporter };

constexpr std::array<LogPlatform, 1> allLogPlatforms() { return {LogPlatform::crashReporter}; }
constexpr std::string_view rawValue(LogPlatform platform) {
    switch (platform) {
    case LogPlatform::crashReporter:
        return "crashReporter";
    }
    return {};
}

// One reporting platform.
class LogTools {
public:
    virtual ~LogTools() = default;
    virtual void log(const std::exception& error, const std::string& file, int line) = 0;
};

// Hands reports to the crash and error reporter.
class CrashReportLogger : public LogTools {
public:
    void log(const std::exception& error, const std::string& file, int line) override;
    static void setScopeExtras(platform::ReportScope& scope, const std::string& file, int line);
};

// The single road of error reports.
class Logger {
public:
    using Platforms = std::map<LogPlatform, std::shared_ptr<LogTools>>;

    explicit Logger(Platforms platforms) : platforms_(std::move(platforms)) {}
    const Platforms& platforms() const { return platforms_; }

    // Created once, on first use from whichever thread, and never released.
    static Logger& shared();

    void report(const std::exception& error, const std::string& file, int line) const;

private:
    const Platforms platforms_;
};

// The reporting file's path relative to the app's source folder, without its
// extension ("Services/API/APIClient").
std::string reportFilePath(std::string_view fullPath);

// Reports an error from the calling site: its file and line go with it.
inline void reportError(const std::exception& error,
                        std::source_location site = std::source_location::current()) {
    Logger::shared().report(error, reportFilePath(site.file_name()), static_cast<int>(site.line()));
}
