/*
 * Checks the menu icon states and the publisher that carries them. A MenuIconState holds a step
 * for every kind but idle, and two states are equal only when both kind and step match.
 * SessionStatePublisher does not deliver a value when send is called: it queues it on the main
 * queue, and whoever is subscribed when that queue runs receives it. Under the fake dispatch the
 * main queue runs only when the test drains it, so values sent from a worker pile up in order and
 * then all arrive on the main thread.
 */
#include "Shared/SessionStatePublisher.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

TEST(MenuIconStateTest, OnlyIdleCarriesNoStep) {
    EXPECT_EQ(MenuIconState::loadingSession(0).step(), 0);
    EXPECT_EQ(MenuIconState::recording(4).step(), 4);
    EXPECT_EQ(MenuIconState::pause(2).step(), 2);
    EXPECT_EQ(MenuIconState::idle().step(), std::nullopt);
    EXPECT_EQ(MenuIconState::pause(2).description(), "pause(2)");
    EXPECT_EQ(MenuIconState::idle().description(), "idle");
    EXPECT_NE(MenuIconState::recording(1), MenuIconState::pause(1));
    EXPECT_NE(MenuIconState::recording(1), MenuIconState::recording(2));
}

TEST(SessionStatePublisherTest, ValuesFromWorkersArriveOnTheMainThreadInSendOrder) {
    testing_support::ScopedFakeDispatch dispatch;
    auto& publisher = SessionStatePublisher::shared();
    EXPECT_EQ(&publisher, &SessionStatePublisher::shared());
    std::vector<MenuIconState> seen;
    bool allOnMain = true;
    // This value is queued before the subscription exists, yet it is still delivered, because it
    // reaches whoever is subscribed when the main queue runs.
    publisher.send(MenuIconState::idle());  // before anyone listens
    auto token = publisher.stepSubject().subscribe([&](const MenuIconState& state) {
        allOnMain = allOnMain && dispatch.main().isCurrent();
        seen.push_back(state);
    });
    std::thread worker([&] {
        for (int step = 0; step < 50; ++step) {
            publisher.send(MenuIconState::recording(step));
        }
        publisher.send(MenuIconState::idle());
    });
    worker.join();
    EXPECT_TRUE(seen.empty());  // nothing is delivered on the sender's thread
    dispatch.main().runUntilIdle();
    // 52 is the early idle, plus the worker's 50 recording steps (0 to 49), plus its closing idle.
    ASSERT_EQ(seen.size(), 52u);
    EXPECT_EQ(seen[0], MenuIconState::idle());  // queued before the worker ran; sent after subscribing
    for (int step = 0; step < 50; ++step) {
        EXPECT_EQ(seen[step + 1], MenuIconState::recording(step));
    }
    EXPECT_EQ(seen.back(), MenuIconState::idle());
    EXPECT_TRUE(allOnMain);
}

TEST(SessionStatePublisherTest, LateSubscriberMissesEarlierValues) {
    testing_support::ScopedFakeDispatch dispatch;
    auto publisher = SessionStatePublisher::make();
    publisher->send(MenuIconState::loadingSession(0));
    // Draining here delivers loadingSession(0) while nobody is subscribed, so the later subscriber
    // sees only pause(3).
    dispatch.main().runUntilIdle();
    std::vector<MenuIconState> seen;
    auto token = publisher->stepSubject().subscribe([&](const MenuIconState& state) { seen.push_back(state); });
    publisher->send(MenuIconState::pause(3));
    dispatch.main().runUntilIdle();
    EXPECT_EQ(seen, (std::vector<MenuIconState>{MenuIconState::pause(3)}));
}
