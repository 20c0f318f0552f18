#include "platform/Reporter/Reporter.h"

#include "platform/Reporter/FileReporter.h"

#include <cstdlib>
#include <cxxabi.h>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace platform {
namespace {

class DroppingReporter : public Reporter {
public:
    std::string captureError(const ErrorObject&, const std::function<void(ReportScope&)>&) noexcept override {
        return {};
    }
};

std::mutex& reporterMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Reporter>& sharedReporter() {
    static std::shared_ptr<Reporter> reporter = std::make_shared<DroppingReporter>();
    return reporter;
}

// Reports come from any thread and hold a plain reference while they run, so a
// replaced reporter is kept alive rather than destroyed under them.
std::vector<std::shared_ptr<Reporter>>& retiredReporters() {
    static auto* retired = new std::vector<std::shared_ptr<Reporter>>();
    return *retired;
}

std::string demangle(const char* name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && readable ? readable : name;
    std::free(readable);
    return result;
}

} // namespace

ErrorObject toErrorObject(const std::exception& error) {
    if (auto* platformError = dynamic_cast<const PlatformError*>(&error)) {
        return platformError->object();
    }
    if (auto* caseError = dynamic_cast<const CaseError*>(&error)) {
        return ErrorObject{caseError->domain(), caseError->code(), error.what(), {}};
    }
    return ErrorObject{demangle(typeid(error).name()), 1, error.what(), {}};
}

Reporter& Reporter::shared() {
    std::lock_guard lock(reporterMutex());
    return *sharedReporter();
}

std::shared_ptr<Reporter> Reporter::install(std::shared_ptr<Reporter> reporter) {
    std::lock_guard lock(reporterMutex());
    std::swap(sharedReporter(), reporter);
    if (reporter) {
        retiredReporters().push_back(reporter);
    }
    return reporter;
}

void Reporter::start(const ReporterOptions& options) {
    const char* caFile = std::getenv("QUORVANE_CA_FILE");
    install(std::make_shared<FileReporter>(FileReporter::defaultFile(), options, caFile ? caFile : ""));
}

} // namespace platform
