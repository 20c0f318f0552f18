#pragma once

#include "platform/Dispatch/Dispatch.h"

#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

// A main queue that runs only when the test turns it: queued work waits until
// runUntilIdle(), delayed work and timers until advance() moves its own time.
// The thread that created it counts as the main thread.
class FakeMainQueue : public MainQueue {
public:
    FakeMainQueue();

    void async(Task task) override;
    void asyncAfter(Duration delay, Task task) override;
    bool isCurrent() const override;
    std::unique_ptr<RepeatingTimer> scheduleRepeating(Duration interval, Task tick) override;

    // Runs queued work (and work that work queues) until none is left.
    // Returns how many tasks ran.
    int runUntilIdle();
    // Moves time forward, running every delayed task and timer tick that falls
    // due on the way, in time order, each followed by the work it queued.
    void advance(Duration by);
    Duration elapsed() const;
    size_t pendingDelayed() const;

private:
    struct Delayed {
        Task task;
        std::shared_ptr<bool> alive;
        Duration interval{0};
    };
    void schedule(Duration at, Delayed delayed);
    friend class FakeRepeatingTimer;

    mutable std::recursive_mutex mutex_;
    std::deque<Task> ready_;
    std::multimap<Duration, Delayed> delayed_;
    Duration now_{0};
    std::thread::id owner_;
};

} // namespace platform
