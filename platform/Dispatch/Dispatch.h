#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

using Task = std::function<void()>;
using Duration = std::chrono::nanoseconds;

// A place where work runs: the main thread, a serial queue or the task pool.
class Executor {
public:
    virtual ~Executor() = default;
    // Runs the task later, never inside this call.
    virtual void async(Task task) = 0;
    // Runs the task once the delay has passed.
    virtual void asyncAfter(Duration delay, Task task) = 0;
    // True when the calling thread is this executor's own thread.
    virtual bool isCurrent() const = 0;
};

// A repeating timer; it stops when the handle is destroyed or cancelled.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// The main queue is the one thread that runs the user interface, the input
// monitors and every repeating timer.
class MainQueue : public Executor {
public:
    // Starts a timer on the main thread that fires every interval until cancelled.
    virtual std::unique_ptr<RepeatingTimer> scheduleRepeating(Duration interval, Task tick) = 0;
};

// The process's main queue and shared task pool. The entry point installs the
// live ones before anything runs; tests install fakes.
class Dispatch {
public:
    static MainQueue& main();
    static Executor& pool();

    // Installs the queues; returns the previous pair so a test can restore it.
    struct Queues {
        std::shared_ptr<MainQueue> main;
        std::shared_ptr<Executor> pool;
    };
    static Queues install(Queues queues);

    // Runs on the main thread: at once when already there, else queued.
    static void onMain(Task task);
};

// Wraps work so that it holds its target weakly and does nothing once the
// target is gone.
template <typename T, typename F>
Task weakly(const std::shared_ptr<T>& target, F&& work) {
    return [weak = std::weak_ptr<T>(target), work = std::forward<F>(work)]() mutable {
        if (auto strong = weak.lock()) {
            work(*strong);
        }
    };
}

} // namespace platform
