#include "Logging/Logger.h"

#include "platform/Reporter/Reporter.h"

void CrashReportLogger::log(const std::exception& error, const std::string& file, int line) {
    auto object = platform::toErrorObject(error);
    // The event identifier is of no use to the reporting site.
    (void)platform::Reporter::shared().captureError(object, [&](platform::ReportScope& scope) {
        setScopeExtras(scope, file, line);
    });
}

void CrashReportLogger::setScopeExtras(platform::ReportScope& scope, const std::string& file, int line) {
    scope.setExtra("file", file);
    scope.setExtra("line", line);
}

Logger& Logger::shared() {
    static Logger* logger = new Logger({{LogPlatform::crashReporter, std::make_shared<CrashReportLogger>()}});
    return *logger;
}

void Logger::report(const std::exception& error, const std::string& file, int line) const {
    auto found = platforms_.find(LogPlatform::crashReporter);
    if (found == platforms_.end() || !found->second) {
        return;
    }
    try {
        found->second->log(error, file, line);
    } catch (...) {
        // A report never disturbs its caller.
    }
}

std::string reportFilePath(std::string_view fullPath) {
    constexpr std::string_view root = QUORVANE_APP_SOURCE_DIR;
    if (fullPath.starts_with(root)) {
        fullPath.remove_prefix(root.size());
    } else {
        // A compiler cache with a base folder hands the compiler paths
        // relative to the build folder ("../../app/Menu/..."): the part from
        // the app folder on is the same.
        std::string_view rest = fullPath;
        while (rest.starts_with("../") || rest.starts_with("./")) {
            rest.remove_prefix(rest.starts_with("./") ? 2 : 3);
        }
        if (rest != fullPath && rest.starts_with("app/")) {
            fullPath = rest.substr(4);
        }
    }
    auto slash = fullPath.rfind('/');
    auto dot = fullPath.rfind('.');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        fullPath = fullPath.substr(0, dot);
    }
    return std::string(fullPath);
}
