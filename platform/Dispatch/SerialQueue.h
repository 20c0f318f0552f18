#pragma once

#include "platform/Dispatch/Dispatch.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

// Runs its tasks one at a time, in the order they were queued, on a thread of
// its own. Delayed tasks run in order of their due time. Destroying the queue
// finishes the tasks already due, drops delayed ones and joins the thread;
// destroyed from one of its own tasks, it lets the thread finish those tasks
// and end by itself.
class SerialQueue : public Executor {
public:
    explicit SerialQueue(std::string label = {});
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Task task) override;
    void asyncAfter(Duration delay, Task task) override;
    bool isCurrent() const override;

    // Queues the task and waits until it has run (never call from the queue itself).
    void sync(Task task);

    const std::string& label() const { return label_; }

private:
    // Shared with the thread, so it outlives a queue destroyed on that thread.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Task> ready;
        std::multimap<std::chrono::steady_clock::time_point, Task> delayed;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<State>& state);

    std::string label_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

} // namespace platform
