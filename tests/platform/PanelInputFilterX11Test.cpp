#include "platform/Events/PanelInputFilter.h"

#include "platform/Events/FakeEventMonitor.h"

#include "support/TestEnvironment.h"
#include "support/X11TestDesktop.h"

#include <QDBusConnection>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using platform::Event;
using testing_support::pumpUntil;

namespace {

constexpr auto busTimeout = 30s;

} // namespace

// A scroll notch on another icon of the panel and then one on ours have both
// reached the process, unread, when the host's Scroll call for ours is read
// (a busy process reads its connections late, in any order). The filter must
// first take in the input that arrived before the call, then weigh the call:
// it takes the notch made last, ours, and the other icon's goes on. This
// backend hands over arrived input only when asked, so a filter that weighs
// the call at once never sees a notch and the wait for one runs out; a live
// backend would hand the notches over later, and the call, which says no
// place, would take the first one, the other icon's.
TEST(PanelInputFilterX11Test, AHostCallIsWeighedAfterTheInputThatCameBeforeIt) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    testing_support::X11ColourWindow panel(
        {.x = 0, .y = 0, .width = 1000, .height = 26, .title = "Panel", .overrideRedirect = true});
    auto backend = std::make_shared<platform::FakeEventMonitor>();
    platform::PanelInputFilter filter(backend, [](platform::Point root) { return root; });
    std::vector<Event> delivered;
    auto token = filter.addGlobalMonitor(platform::EventMasks::scrollWheel,
                                         [&](const Event& event) { delivered.push_back(event); });
    filter.statusItemOnPanel();
    ASSERT_TRUE(pumpUntil([&] { return filter.readsHostCalls(); }, busTimeout)) << "the host's calls are not read";

    auto notch = [&](double x) {
        Event event = platform::FakeEventMonitor::scroll(0, 10, {x, 13});
        event.windowNumber = panel.id();
        return event;
    };
    backend->arrive(notch(956));
    backend->arrive(notch(980));
    ASSERT_EQ(QProcess::execute("dbus-send", {"--session", "--type=method_call", "--dest=" + bus.baseService(),
                                              "/StatusNotifierItem", "org.kde.StatusNotifierItem.Scroll", "int32:1",
                                              "string:vertical"}),
              0);
    ASSERT_TRUE(pumpUntil([&] { return !delivered.empty(); }, busTimeout)) << "no notch went on: the input that arrived before the call was never taken in";
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].locationInWindow.x, 956) << "the notch on our icon went on as the user's";
}
