/*
 * Runs one worker thread over a State shared by the queue and the thread, so the state outlives a
 * queue destroyed on its own thread. async and asyncAfter fill the ready deque and the time-keyed
 * multimap under the mutex and wake the thread; the thread moves due entries to ready, runs one
 * task at a time unlocked, and ends once ready is empty and stopping is set.
 */
#include "platform/Dispatch/SerialQueue.h"

#include <future>

namespace platform {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    // The lambda copies state_ rather than capturing this; state_ is declared before thread_, so
    // it exists when the thread starts.
    thread_ = std::thread([state = state_] { run(state); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (thread_.joinable()) {
        // A thread cannot join itself, so it is detached and run returns on its own.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

void SerialQueue::async(Task task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->ready.push_back(std::move(task));
    }
    state_->wake.notify_one();
}

void SerialQueue::asyncAfter(Duration delay, Task task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->delayed.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    state_->wake.notify_one();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

void SerialQueue::sync(Task task) {
    std::promise<void> done;
    async([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::run(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        while (!state->delayed.empty() && state->delayed.begin()->first <= now) {
            state->ready.push_back(std::move(state->delayed.begin()->second));
            state->delayed.erase(state->delayed.begin());
        }
        if (!state->ready.empty()) {
            Task task = std::move(state->ready.front());
            state->ready.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            continue;
        }
        if (state->stopping) {
            return;
        }
        if (state->delayed.empty()) {
            state->wake.wait(lock);
        } else {
            state->wake.wait_until(lock, state->delayed.begin()->first);
        }
    }
}

} // namespace platform
