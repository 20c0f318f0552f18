/*
 * Checks Subject and Published. A subject must deliver only values sent after a subscription, in
 * subscription order, and stop calling a subscriber once its token is reset. Removal during a send
 * and tokens that outlive the subject must cause no call and no crash. A published value must
 * store each write before notifying, and notify on every set, even when the value is equal.
 */
#include "platform/Observable/Published.h"
#include "platform/Observable/Subject.h"

#include <gtest/gtest.h>

#include <optional>

TEST(SubjectTest, SubscribersGetOnlyLaterValuesInSubscriptionOrder) {
    platform::Subject<int> subject;
    std::vector<std::string> seen;
    // This value is sent before anyone subscribes, so no subscriber ever sees 1.
    subject.send(1);
    auto first = subject.subscribe([&](int value) { seen.push_back("a" + std::to_string(value)); });
    auto second = subject.subscribe([&](int value) { seen.push_back("b" + std::to_string(value)); });
    subject.send(2);
    first.reset();
    subject.send(3);
    EXPECT_EQ(seen, (std::vector<std::string>{"a2", "b2", "b3"}));
    EXPECT_EQ(subject.subscriberCount(), 1u);
}

TEST(SubjectTest, SubscriberRemovedDuringASendIsNotCalledAndTokensMayOutliveTheSubject) {
    std::optional<platform::ObserverToken> later;
    int laterCalls = 0;
    platform::ObserverToken outliving;
    {
        platform::Subject<int> subject;
        // first runs before later's subscriber in the same send and removes it there, so
        // laterCalls stays 0.
        auto first = subject.subscribe([&](int) { later.reset(); });
        later = subject.subscribe([&](int) { ++laterCalls; });
        subject.send(1);
        outliving = subject.subscribe([](int) {});
    }
    EXPECT_EQ(laterCalls, 0);
    outliving.reset();  // the subject is gone: nothing to remove, no crash
}

TEST(PublishedTest, EveryWritePublishesEvenAnEqualValue) {
    platform::Published<std::string> value("start");
    std::vector<std::string> seen;
    auto token = value.subscribe([&](const std::string& now) {
        seen.push_back(now + "/" + value.get());  // the new value is in place when called
    });
    value.set("x");
    // Setting the same value again must still notify, giving two entries in seen.
    value.set("x");
    EXPECT_EQ(seen, (std::vector<std::string>{"x/x", "x/x"}));
    EXPECT_EQ(value.get(), "x");
}
