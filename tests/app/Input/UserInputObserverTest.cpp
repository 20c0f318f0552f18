/*
 * Tests UserInputObserver against a FakeEventMonitor installed per test: a started observer
 * registers monitors with it, posted fake events flow through them to the handler as InputEvent
 * values, and stop or destruction removes the monitors again. The fixture records every handed-on
 * event in received_ and reinstalls the previous monitor afterwards.
 */
#include "Input/UserInputObserver.h"

#include "platform/Events/FakeEventMonitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using platform::Event;
using platform::FakeEventMonitor;

namespace {

class UserInputObserverTest : public ::testing::Test {
protected:
    void SetUp() override {
        monitor_ = std::make_shared<FakeEventMonitor>();
        previous_ = platform::EventMonitor::install(monitor_);
    }
    void TearDown() override { platform::EventMonitor::install(previous_); }

    // Handler first, then start; the caller owns the result, and destroying it removes its
    // monitors, as the last test checks.
    std::unique_ptr<UserInputObserver> startedObserver() {
        auto observer = std::make_unique<UserInputObserver>();
        observer->setHandler([this](const InputEvent& event) { received_.push_back(event); });
        observer->start();
        return observer;
    }

    std::shared_ptr<FakeEventMonitor> monitor_;
    std::shared_ptr<platform::EventMonitor> previous_;
    std::vector<InputEvent> received_;
};

} // namespace

// A scroll or drag is handed on only when one delta's size is above 5: (5, 5), (-5, 0), (3, 5) and
// (5, -5) stay back, while 5.01, 5.5 and -6 pass. A handed-on scroll reads deltaX 0, while a drag
// keeps its dx.
TEST_F(UserInputObserverTest, ScrollsAndDragsCountOnlyPastFivePoints) {
    struct Case {
        bool scroll;
        double dx;
        double dy;
        bool handedOn;
    };
    const Case cases[] = {
        {true, 5, 5, false},     {true, 5.5, 0, true},  {true, 0, -6, true},  {true, -5, 0, false},
        {true, 0, 10, true},     {false, -6, 0, true},  {false, 3, 5, false}, {false, 5, -5, false},
        {false, 0, 5.01, true},
    };
    auto observer = startedObserver();
    for (const auto& c : cases) {
        received_.clear();
        monitor_->post(c.scroll ? FakeEventMonitor::scroll(c.dx, c.dy) : FakeEventMonitor::drag(c.dx, c.dy));
        ASSERT_EQ(received_.size(), c.handedOn ? 1u : 0u) << (c.scroll ? "scroll " : "drag ") << c.dx << ", " << c.dy;
        if (c.handedOn) {
            EXPECT_EQ(received_[0].kind, c.scroll ? InputEvent::Kind::mouseScroll : InputEvent::Kind::mouseDrag);
            EXPECT_EQ(received_[0].event.deltaX, c.scroll ? 0 : c.dx);
        }
    }
}

// Left, right and other buttons all give mouseClickDown, and right or other drags give mouseDrag;
// the click keeps its locationInWindow.
TEST_F(UserInputObserverTest, EachKindOfInputBecomesItsCase) {
    auto observer = startedObserver();
    monitor_->post(FakeEventMonitor::mouseDown({10, 20}));
    monitor_->post(FakeEventMonitor::mouseDown({10, 20}, platform::EventType::rightMouseDown));
    monitor_->post(FakeEventMonitor::mouseDown({10, 20}, platform::EventType::otherMouseDown));
    monitor_->post(FakeEventMonitor::keyDown("a"));
    monitor_->post(FakeEventMonitor::drag(0, 9, {}, platform::EventType::rightMouseDragged));
    monitor_->post(FakeEventMonitor::drag(0, 9, {}, platform::EventType::otherMouseDragged));
    ASSERT_EQ(received_.size(), 6u);
    EXPECT_EQ(received_[0].kind, InputEvent::Kind::mouseClickDown);
    EXPECT_EQ(received_[0].event.locationInWindow, (platform::Point{10, 20}));
    EXPECT_EQ(received_[1].kind, InputEvent::Kind::mouseClickDown);
    EXPECT_EQ(received_[2].kind, InputEvent::Kind::mouseClickDown);
    EXPECT_EQ(received_[3].kind, InputEvent::Kind::keyboardKeyDown);
    EXPECT_EQ(received_[4].kind, InputEvent::Kind::mouseDrag);
    EXPECT_EQ(received_[5].kind, InputEvent::Kind::mouseDrag);
}

// A second start leaves four global monitors, not eight, and one click reaches the handler once.
// After stop the accessors are empty, posts are not delivered, and a second stop makes no further
// remove calls.
TEST_F(UserInputObserverTest, StartingTwiceReplacesTheMonitorsAndStopRemovesThemAll) {
    auto observer = startedObserver();
    observer->start();
    EXPECT_EQ(monitor_->globalMonitorCount(), 4u);

    monitor_->post(FakeEventMonitor::mouseDown({1, 1}));
    EXPECT_EQ(received_.size(), 1u);

    observer->stop();
    EXPECT_EQ(monitor_->globalMonitorCount(), 0u);
    EXPECT_FALSE(observer->mouseObserver());
    EXPECT_FALSE(observer->keyboardObserver());
    monitor_->post(FakeEventMonitor::mouseDown({1, 1}));
    EXPECT_EQ(received_.size(), 1u);

    int removals = monitor_->removeCalls();
    observer->stop();
    EXPECT_EQ(monitor_->removeCalls(), removals);
}

// The tokens go back to monitor_, which issued them, in the order keyboard, mouse, scroll, drag,
// held press, although the installed monitor has meanwhile become later.
TEST_F(UserInputObserverTest, StopRemovesEveryMonitorFromTheMonitorThatIssuedThem) {
    auto observer = startedObserver();
    const auto keyboard = observer->keyboardObserver()->id;
    const auto mouse = observer->mouseObserver()->id;
    const auto scroll = observer->mouseScrollObserver()->id;
    const auto drag = observer->mouseDragObserver()->id;
    const auto heldPress = observer->heldPressObserver()->id;

    // Another monitor installed meanwhile must not receive the removals.
    auto later = std::make_shared<FakeEventMonitor>();
    platform::EventMonitor::install(later);
    observer->stop();

    EXPECT_EQ(later->removeCalls(), 0);
    std::vector<std::uint64_t> order;
    for (const auto& token : monitor_->removedTokens()) {
        order.push_back(token.id);
    }
    EXPECT_EQ(order, (std::vector<std::uint64_t>{keyboard, mouse, scroll, drag, heldPress}));
    EXPECT_EQ(monitor_->globalMonitorCount(), 0u);
}

// A null handler drops events; destroying the observer removes all monitors, so a later post
// reaches nothing.
TEST_F(UserInputObserverTest, EventsWithoutHandlerOrObserverAreDropped) {
    auto observer = startedObserver();
    observer->setHandler(nullptr);
    monitor_->post(FakeEventMonitor::mouseDown({1, 1}));
    EXPECT_TRUE(received_.empty());

    observer->setHandler([this](const InputEvent& event) { received_.push_back(event); });
    observer.reset();
    EXPECT_EQ(monitor_->globalMonitorCount(), 0u);
    monitor_->post(FakeEventMonitor::mouseDown({1, 1}));
    EXPECT_TRUE(received_.empty());
}

