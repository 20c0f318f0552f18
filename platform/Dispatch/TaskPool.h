#pragma once

#include "platform/Dispatch/Dispatch.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// A fixed set of worker threads that run tasks concurrently. Delayed tasks are
// handed to the workers when due by a timer thread of the pool's own.
class TaskPool : public Executor {
public:
    explicit TaskPool(unsigned threadCount = 0);
    ~TaskPool() override;
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void async(Task task) override;
    void asyncAfter(Duration delay, Task task) override;
    bool isCurrent() const override;

private:
    void work();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::unique_ptr<class SerialQueue> timers_;
};

} // namespace platform
