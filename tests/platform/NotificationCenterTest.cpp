/*
 * Exercises name-based delivery in the notification center. Observers of one name must run in the
 * order they were added and receive the posted object, while observers of other names are skipped.
 * An observer removed by an earlier one during a post must not be called, and a token may be reset
 * after its center is gone.
 */
#include "platform/Notifications/NotificationCenter.h"

#include <gtest/gtest.h>

TEST(NotificationCenterTest, DeliversByNameInOrderWithTheObject) {
    platform::NotificationCenter center;
    std::vector<std::string> log;
    auto first = center.addObserver("menu.content.hide", [&](const auto& n) {
        log.push_back("first " + std::any_cast<std::string>(n.object));
    });
    auto second = center.addObserver("menu.content.hide", [&](const auto&) { log.push_back("second"); });
    auto other = center.addObserver("screenshot.done", [&](const auto&) { log.push_back("other"); });
    center.post("menu.content.hide", std::string("obj"));
    // other observes a different name, so it must not appear in the log.
    EXPECT_EQ(log, (std::vector<std::string>{"first obj", "second"}));
}

TEST(NotificationCenterTest, ARemovedObserverIsNotCalledEvenMidPost) {
    platform::NotificationCenter center;
    int secondCalls = 0;
    platform::ObserverToken second;
    // The first observer resets the second's token during the post, so the second must run neither
    // in that post nor in the next.
    auto first = center.addObserver("stop.shortcut", [&](const auto&) { second.reset(); });
    second = center.addObserver("stop.shortcut", [&](const auto&) { ++secondCalls; });
    center.post("stop.shortcut");
    center.post("stop.shortcut");
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenterTest, TokenOutlivingTheCenterIsHarmless) {
    platform::ObserverToken token;
    {
        platform::NotificationCenter center;
        token = center.addObserver("x", [](const auto&) {});
    }
    // The center is already destroyed, so resetting the token must have nothing to remove and must
    // not crash.
    token.reset();
    SUCCEED();
}
