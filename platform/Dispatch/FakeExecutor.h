#pragma once

#include "platform/Dispatch/Dispatch.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace platform {

// A task pool stand-in for tests: work waits until the test runs it, on the
// test's own thread, so the order is fixed.
class FakeExecutor : public Executor {
public:
    void async(Task task) override;
    void asyncAfter(Duration delay, Task task) override;
    bool isCurrent() const override { return running_; }
    int runUntilIdle();
    size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
    std::atomic<bool> running_{false};
};

} // namespace platform
