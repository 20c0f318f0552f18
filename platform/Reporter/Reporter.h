#pragma once

#include "platform/Reporter/ErrorObject.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The extra values a report carries, set by the reporting site's scope step.
class ReportScope {
public:
    void setExtra(const std::string& key, nlohmann::json value) { extras_[key] = std::move(value); }
    const nlohmann::json& extras() const { return extras_; }

private:
    nlohmann::json extras_ = nlohmann::json::object();
};

struct ReporterOptions {
    std::string endpoint;          // HTTPS address that receives reports; empty: none
    bool captureFailedRequests = true;
    bool debug = false;
};

// The crash and error reporter. Accepts reports from any thread, never throws
// and never blocks the caller on the network.
class Reporter {
public:
    virtual ~Reporter() = default;
    // Captures an error with a scope step; returns the event's identifier
    // (empty when the report was dropped).
    virtual std::string captureError(const ErrorObject& error,
                                     const std::function<void(ReportScope&)>& configureScope) noexcept = 0;

    // The process's reporter; until start() it drops every report.
    static Reporter& shared();
    static std::shared_ptr<Reporter> install(std::shared_ptr<Reporter> reporter);
    // Starts the live reporter: JSON lines under $XDG_STATE_HOME/quorvane/
    // and, with an endpoint, a POST of each report made off the caller's thread.
    static void start(const ReporterOptions& options);
};

} // namespace platform
