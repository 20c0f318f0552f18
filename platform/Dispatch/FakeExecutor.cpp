/*
 * Holds tasks in a locked queue that runs only when the test calls runUntilIdle on its own thread,
 * and running_ marks that thread as current while each task runs.
 */
#include "platform/Dispatch/FakeExecutor.h"

namespace platform {

void FakeExecutor::async(Task task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
}

// The delay is ignored: the task joins the same queue as async.
void FakeExecutor::asyncAfter(Duration, Task task) {
    async(std::move(task));
}

int FakeExecutor::runUntilIdle() {
    int count = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                return count;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        running_ = true;
        task();
        running_ = false;
        ++count;
    }
}

size_t FakeExecutor::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

} // namespace platform
