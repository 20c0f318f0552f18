/*
 * Shares one locked deque among a fixed set of worker threads, each taking the front task and
 * running it unlocked; delayed tasks wait in a SerialQueue of the pool's own and are pushed
 * through async when due.
 */
#include "platform/Dispatch/TaskPool.h"

#include "platform/Dispatch/SerialQueue.h"

#include <algorithm>

namespace platform {

TaskPool::TaskPool(unsigned threadCount) {
    // hardware_concurrency may report 0, and then 8 threads are used; with 16 cores, 16.
    if (threadCount == 0) {
        // Network calls block their thread, so keep a floor above the core count.
        threadCount = std::max(8u, std::thread::hardware_concurrency());
    }
    for (unsigned i = 0; i < threadCount; ++i) {
        workers_.emplace_back([this] { work(); });
    }
    timers_ = std::make_unique<SerialQueue>("task-pool-timers");
}

TaskPool::~TaskPool() {
    // The timer queue goes first, while the workers still run, so timer tasks already due still
    // reach them.
    timers_.reset();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) {
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else {
            worker.join();
        }
    }
}

void TaskPool::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void TaskPool::asyncAfter(Duration delay, Task task) {
    timers_->asyncAfter(delay, [this, task = std::move(task)]() mutable { async(std::move(task)); });
}

bool TaskPool::isCurrent() const {
    auto self = std::this_thread::get_id();
    return std::any_of(workers_.begin(), workers_.end(),
                       [&](const std::thread& worker) { return worker.get_id() == self; });
}

void TaskPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        // Empty only when stopping: queued tasks are drained before the workers return.
        if (tasks_.empty()) {
            return;
        }
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
}

} // namespace platform
