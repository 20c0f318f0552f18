/*
 * One mutex guards all recorded state, so the fake may be called from any thread. openURL and
 * activate always succeed and only append to their logs. The test reads copies of the logs and
 * sets what frontmostApplication returns.
 */
#pragma once

#include "platform/Workspace/Workspace.h"

#include <mutex>
#include <vector>

namespace platform {

// Records what the app asked of the workspace; the frontmost application is set by the test.
class FakeWorkspace : public Workspace {
public:
    bool openURL(const std::string& url) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        return true;
    }
    std::optional<RunningApplication> frontmostApplication() override {
        std::lock_guard lock(mutex_);
        return frontmost_;
    }
    bool activate(pid_t pid) override {
        std::lock_guard lock(mutex_);
        activated_.push_back(pid);
        return true;
    }
    void setFrontmost(std::optional<RunningApplication> app) {
        std::lock_guard lock(mutex_);
        frontmost_ = std::move(app);
    }
    // This returns a copy, so the test can read it while other threads keep recording.
    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    std::vector<pid_t> activated() const {
        std::lock_guard lock(mutex_);
        return activated_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    std::vector<pid_t> activated_;
    std::optional<RunningApplication> frontmost_;
};

} // namespace platform
