/*
 * Tests the dispatch primitives: SerialQueue ordering, delays and self-destruction; TaskPool
 * concurrency; the Qt-backed main queue and its repeating timers; weakly-bound work; and
 * FakeMainQueue's virtual clock. Tests on real threads wait through promises with time limits, or
 * through pumpUntil, which runs the Qt event loop until a condition holds. ScopedFakeDispatch puts
 * a fake behind Dispatch::main() that runs work only when told.
 */
#include "platform/Dispatch/Dispatch.h"
#include "platform/Dispatch/FakeMainQueue.h"
#include "platform/Dispatch/SerialQueue.h"
#include "platform/Dispatch/TaskPool.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <future>
#include <thread>

using namespace std::chrono_literals;

TEST(SerialQueueTest, RunsTasksOneAtATimeInQueueOrderFromManyThreads) {
    platform::SerialQueue queue("order");
    constexpr int producers = 4;
    constexpr int perProducer = 500;
    std::vector<std::vector<int>> seen(producers);
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                queue.async([&, p, i] {
                    // running counts tasks in flight, so a nonzero value before the increment
                    // means two tasks overlapped.
                    if (running.fetch_add(1) != 0) {
                        overlapped = true;
                    }
                    // Each list is written only from queue tasks. Sorted lists show that each
                    // producer's order was kept.
                    seen[p].push_back(i);
                    running.fetch_sub(1);
                });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // An empty sync task returns only after every earlier task has run, so the checks below see
    // all the results.
    queue.sync([] {});
    EXPECT_FALSE(overlapped);
    for (const auto& list : seen) {
        ASSERT_EQ(list.size(), static_cast<size_t>(perProducer));
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    }
}

TEST(SerialQueueTest, DelayedTasksRunInDueOrderOnTheQueue) {
    platform::SerialQueue queue;
    std::vector<int> order;
    std::promise<void> done;
    bool onQueue = false;
    queue.asyncAfter(60ms, [&] {
        order.push_back(2);
        onQueue = queue.isCurrent();
        done.set_value();
    });
    // Posted in reverse of their due order: the plain task runs first, then the 20 ms one, then
    // the 60 ms one.
    queue.asyncAfter(20ms, [&] { order.push_back(1); });
    queue.async([&] { order.push_back(0); });
    done.get_future().wait();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(onQueue);
}

TEST(TaskPoolTest, RunsTasksOffTheCallingThreadAndConcurrently) {
    platform::TaskPool pool(4);
    std::promise<void> bothIn;
    std::atomic<int> arrived{0};
    std::promise<void> release;
    auto released = release.get_future().share();
    std::vector<std::future<void>> finished;
    for (int i = 0; i < 2; ++i) {
        auto finish = std::make_shared<std::promise<void>>();
        finished.push_back(finish->get_future());
        // The shared future lets both tasks block on one release, and each task owns the promise
        // it fulfils.
        pool.async([&, finish, released] {
            if (++arrived == 2) {
                bothIn.set_value();
            }
            released.wait();
            finish->set_value();
        });
    }
    // Two tasks wait for each other: only a pool that runs them side by side finishes.
    ASSERT_EQ(bothIn.get_future().wait_for(10s), std::future_status::ready);
    release.set_value();
    for (auto& future : finished) {
        future.wait();
    }
}

TEST(QtMainQueueTest, WorkPostedFromAnotherThreadRunsOnTheMainThread) {
    std::atomic<bool> ran{false};
    std::atomic<bool> onMainThread{false};
    std::atomic<bool> reportedCurrent{false};
    std::thread worker([&] {
        platform::Dispatch::main().async([&] {
            // Compares against the application object's thread, the thread Qt treats as main.
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            reportedCurrent = platform::Dispatch::main().isCurrent();
            ran = true;
        });
    });
    worker.join();
    // The task runs only once the event loop is pumped here on the main thread.
    ASSERT_TRUE(testing_support::pumpUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMainThread);
    EXPECT_TRUE(reportedCurrent);
}

TEST(QtMainQueueTest, RepeatingTimerTicksUntilCancelled) {
    int ticks = 0;
    auto timer = platform::Dispatch::main().scheduleRepeating(5ms, [&] { ++ticks; });
    ASSERT_TRUE(testing_support::pumpUntil([&] { return ticks >= 3; }));
    timer->cancel();
    int atCancel = ticks;
    // Pumps for 50 ms with a condition that never holds, giving a cancelled timer the chance to
    // fire.
    testing_support::pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(ticks, atCancel);
    EXPECT_FALSE(timer->isActive());
}

TEST(WeaklyTest, SkipsWorkWhoseTargetIsGone) {
    testing_support::ScopedFakeDispatch dispatch;
    struct Target {
        int calls = 0;
    };
    auto alive = std::make_shared<Target>();
    auto gone = std::make_shared<Target>();
    int goneCalls = 0;
    platform::Dispatch::main().async(platform::weakly(alive, [](Target& t) { ++t.calls; }));
    platform::Dispatch::main().async(platform::weakly(gone, [&](Target&) { ++goneCalls; }));
    // Dropping the last owner before the queue runs lets the weak reference expire, so that work
    // is skipped.
    gone.reset();
    dispatch.main().runUntilIdle();
    EXPECT_EQ(alive->calls, 1);
    EXPECT_EQ(goneCalls, 0);
}

TEST(FakeMainQueueTest, AdvanceRunsDelayedWorkAndTimerTicksInTimeOrder) {
    platform::FakeMainQueue queue;
    std::vector<std::string> log;
    auto timer = queue.scheduleRepeating(3s, [&] { log.push_back("tick"); });
    queue.asyncAfter(4s, [&] {
        log.push_back("delayed");
        queue.async([&] { log.push_back("queued by delayed"); });
    });
    // advance runs whatever falls due in time order. At 2999 ms nothing has. Through 9000 ms the
    // ticks fall at 3, 6 and 9 s with the delayed task at 4 s, and the task it queues runs before
    // the 6 s tick.
    queue.advance(2999ms);
    EXPECT_TRUE(log.empty());
    queue.advance(6001ms);
    EXPECT_EQ(log, (std::vector<std::string>{"tick", "delayed", "queued by delayed", "tick", "tick"}));
    timer->cancel();
    // After cancel, no more ticks arrive, however far time moves.
    queue.advance(10s);
    EXPECT_EQ(log.size(), 5u);
}

TEST(SerialQueueTest, DestroyedFromItsOwnTaskFinishesTheQueuedWorkSafely) {
    auto queue = std::make_shared<platform::SerialQueue>("self");
    std::promise<void> laterRan;
    std::atomic<platform::SerialQueue*> raw{queue.get()};
    // The task holds the last owner once queue.reset() runs here. keep.reset() then destroys the
    // queue from inside its own task, and the task queued just before must still run. The raw
    // pointer reaches the queue without adding an owner.
    queue->async([&, keep = queue]() mutable {
        raw.load()->async([&] { laterRan.set_value(); });
        keep.reset();  // the last owner goes away on the queue's own thread
    });
    queue.reset();
    EXPECT_EQ(laterRan.get_future().wait_for(10s), std::future_status::ready);
}
