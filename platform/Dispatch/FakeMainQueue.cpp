/*
 * Keeps a virtual clock for tests: async work waits in a ready queue until runUntilIdle, while
 * delayed tasks and repeating ticks sit in a multimap keyed by due time until advance moves the
 * clock past them. Each delayed entry holds an alive flag, shared with its FakeRepeatingTimer for
 * repeating ones, so cancelling marks the entry instead of erasing it. Tasks always run with the
 * lock released.
 */
#include "platform/Dispatch/FakeMainQueue.h"

namespace platform {

class FakeRepeatingTimer : public RepeatingTimer {
public:
    // Shares the flag with the queued entry; clearing it makes advance skip the entry and
    // pendingDelayed stop counting it.
    explicit FakeRepeatingTimer(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
    ~FakeRepeatingTimer() override { cancel(); }
    void cancel() override { *alive_ = false; }
    bool isActive() const override { return *alive_; }

private:
    std::shared_ptr<bool> alive_;
};

FakeMainQueue::FakeMainQueue() : owner_(std::this_thread::get_id()) {}

void FakeMainQueue::async(Task task) {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(task));
}

void FakeMainQueue::asyncAfter(Duration delay, Task task) {
    std::lock_guard lock(mutex_);
    // Even a zero delay goes to the delayed map, so the task waits for an advance call, advance(0)
    // included.
    schedule(now_ + delay, Delayed{std::move(task), std::make_shared<bool>(true), Duration{0}});
}

bool FakeMainQueue::isCurrent() const {
    return std::this_thread::get_id() == owner_;
}

std::unique_ptr<RepeatingTimer> FakeMainQueue::scheduleRepeating(Duration interval, Task tick) {
    auto alive = std::make_shared<bool>(true);
    std::lock_guard lock(mutex_);
    schedule(now_ + interval, Delayed{std::move(tick), alive, interval});
    return std::make_unique<FakeRepeatingTimer>(alive);
}

void FakeMainQueue::schedule(Duration at, Delayed delayed) {
    delayed_.emplace(at, std::move(delayed));
}

int FakeMainQueue::runUntilIdle() {
    int count = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (ready_.empty()) {
                return count;
            }
            task = std::move(ready_.front());
            ready_.pop_front();
        }
        task();
        ++count;
    }
}

void FakeMainQueue::advance(Duration by) {
    Duration end;
    {
        std::lock_guard lock(mutex_);
        end = now_ + by;
    }
    runUntilIdle();
    for (;;) {
        Delayed due;
        {
            std::lock_guard lock(mutex_);
            auto first = delayed_.begin();
            // Entries at one time run in insertion order; e.g. a 10 ms timer and advance(25ms)
            // from 0 ticks at 10 and 20, is requeued for 30 and leaves the clock at 25.
            if (first == delayed_.end() || first->first > end) {
                now_ = end;
                break;
            }
            now_ = first->first;
            due = std::move(first->second);
            delayed_.erase(first);
            if (!*due.alive) {
                continue;
            }
            if (due.interval.count() > 0) {
                schedule(now_ + due.interval, due);
            }
        }
        due.task();
        runUntilIdle();
    }
}

Duration FakeMainQueue::elapsed() const {
    std::lock_guard lock(mutex_);
    return now_;
}

size_t FakeMainQueue::pendingDelayed() const {
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const auto& [at, delayed] : delayed_) {
        if (*delayed.alive) {
            ++count;
        }
    }
    return count;
}

} // namespace platform
