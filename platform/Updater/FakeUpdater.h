#pragma once

#include "platform/Updater/Updater.h"

#include <vector>

namespace platform {

// An updater whose checks the test answers by hand.
class FakeUpdater : public Updater {
public:
    Published<bool>& canCheckForUpdates() override { return canCheck_; }
    void checkForUpdates(Completion completion) override;

    int checksStarted() const { return checksStarted_; }
    bool isChecking() const { return static_cast<bool>(pending_); }
    // Ends the running check with this answer.
    void finish(const UpdateCheckResult& result);

private:
    Published<bool> canCheck_{true, WrittenOn::mainThread};
    Completion pending_;
    int checksStarted_ = 0;
};

} // namespace platform
