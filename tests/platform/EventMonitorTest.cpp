#include "platform/Events/FakeEventMonitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using platform::Event;
namespace EventMasks = platform::EventMasks;
using platform::FakeEventMonitor;
using platform::MonitorToken;

namespace {

// A global click, and the same click aimed at one of our own windows.
Event globalClick() { return FakeEventMonitor::mouseDown({1, 1}); }

Event localClick() {
    Event event = FakeEventMonitor::mouseDown({1, 1});
    event.hasWindow = true;
    return event;
}

} // namespace

TEST(MonitorTokenTest, ADroppedTokenStopsDeliveryAndAMovedOneKeepsIt) {
    FakeEventMonitor monitor;
    int globalCalls = 0;
    int localCalls = 0;
    std::optional<MonitorToken> global =
        monitor.addGlobalMonitor(EventMasks::anyMouseDown, [&](const Event&) { ++globalCalls; });
    std::optional<MonitorToken> local = monitor.addLocalMonitor(EventMasks::anyMouseDown, [&](const Event& event) {
        ++localCalls;
        return std::optional<Event>(event);
    });

    // Moving a token hands the monitor on; the emptied token removes nothing.
    MonitorToken moved = std::move(*global);
    global.reset();
    monitor.post(globalClick());
    monitor.post(localClick());
    EXPECT_EQ(globalCalls, 1);
    EXPECT_EQ(localCalls, 1);
    EXPECT_EQ(monitor.removeCalls(), 0);

    moved = MonitorToken();
    local.reset();
    monitor.post(globalClick());
    monitor.post(localClick());
    EXPECT_EQ(globalCalls, 1);
    EXPECT_EQ(localCalls, 1);
    EXPECT_EQ(monitor.globalMonitorCount(), 0u);
    EXPECT_EQ(monitor.localMonitorCount(), 0u);
    EXPECT_EQ(monitor.removeCalls(), 2);
}

TEST(MonitorTokenTest, RemovalHappensOnceAndOnlyAtTheBackendThatIssuedTheToken) {
    auto monitor = std::make_unique<FakeEventMonitor>();
    FakeEventMonitor other;
    int calls = 0;
    auto token = monitor->addGlobalMonitor(EventMasks::anyMouseDown, [&](const Event&) { ++calls; });

    // Another backend leaves the token alone.
    other.removeMonitor(token);
    monitor->post(globalClick());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(other.removeCalls(), 0);

    // Removed by hand, the token is spent: dropping it removes nothing more.
    monitor->removeMonitor(token);
    monitor->removeMonitor(token);
    token.reset();
    monitor->post(globalClick());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(monitor->removeCalls(), 1);

    // A token may outlive its backend.
    auto outliving = monitor->addGlobalMonitor(EventMasks::anyMouseDown, [](const Event&) {});
    monitor.reset();
    outliving.reset();
}

TEST(MonitorTokenTest, AHandlerMayDropTokensWhileAnEventIsDelivered) {
    FakeEventMonitor monitor;
    int laterCalls = 0;
    std::optional<MonitorToken> later;
    // The first handler owns its own token and drops it together with the later one.
    auto own = std::make_shared<std::optional<MonitorToken>>();
    *own = monitor.addGlobalMonitor(EventMasks::anyMouseDown, [&, own](const Event&) {
        later.reset();
        own->reset();
    });
    later = monitor.addGlobalMonitor(EventMasks::anyMouseDown, [&](const Event&) { ++laterCalls; });
    own.reset();

    monitor.post(globalClick());
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(monitor.globalMonitorCount(), 0u);
    EXPECT_EQ(monitor.removeCalls(), 2);
}
