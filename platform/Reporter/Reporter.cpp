/*
 * Holds the process-wide reporter and turns C++ exceptions into error objects. A shared holder
 * starts with a reporter that drops every report and returns an empty identifier. install() swaps
 * in another reporter, start() installs a FileReporter, and shared() hands out whichever reporter
 * is installed at that moment.
 */
#include "platform/Reporter/Reporter.h"

#include "platform/Reporter/FileReporter.h"
#include "platform/Shared/InstalledInstance.h"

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

InstalledInstance<Reporter>& sharedReporter() {
    // Never destroyed: reports may still arrive while the process exits.
    static auto* instance = new InstalledInstance<Reporter>(std::make_shared<DroppingReporter>());
    return *instance;
}

std::string demangle(const char* name) {
    int status = 0;
    // __cxa_demangle returns a malloc'd name with status 0 on success; on any failure the raw
    // mangled name is kept, and free(nullptr) does nothing.
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && readable ? readable : name;
    std::free(readable);
    return result;
}

} // namespace

// Uses the richest source it finds: a PlatformError's own object, a CaseError's domain and code,
// or else the demangled dynamic type as domain with code 1.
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
    return sharedReporter().get();
}

std::shared_ptr<Reporter> Reporter::install(std::shared_ptr<Reporter> reporter) {
    return sharedReporter().install(std::move(reporter));
}

void Reporter::start(const ReporterOptions& options) {
    // An unset variable becomes an empty path, so no null pointer reaches the reporter.
    const char* caFile = std::getenv("QUORVANE_CA_FILE");
    install(std::make_shared<FileReporter>(FileReporter::defaultFile(), options, caFile ? caFile : ""));
}

} // namespace platform
