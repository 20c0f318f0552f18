#include "platform/Tray/StatusNotifierHostCalls.h"

#include "support/TestEnvironment.h"
#include "support/TlsEchoServer.h"

#include <QDBusConnection>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;
using platform::HostSignal;
using platform::ItemCall;
using testing_support::pumpUntil;

namespace {

constexpr auto busTimeout = 30s;

// Sends one call from another process, as a tray host would.
void send(const QString& destination, const QString& member, const QStringList& arguments = {}) {
    QStringList command{"--session", "--type=method_call", "--dest=" + destination, "/StatusNotifierItem", member};
    ASSERT_EQ(QProcess::execute("dbus-send", command + arguments), 0) << member.toStdString();
}

} // namespace

// Only calls addressed to this process's own connections count: the same
// calls sent by another process to another connection are not the user's
// clicks on our item, and must not claim them. A call on the item tells
// which press it answers and where the host says the pointer was.
TEST(StatusNotifierHostCallsTest, HearsOnlyCallsToThisProcess) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    const QString self = bus.baseService();
    std::vector<HostSignal> heard;
    std::vector<ItemCall> itemCalls;
    platform::StatusNotifierHostCalls calls;
    calls.start([&](HostSignal signal, const ItemCall& call) {
        heard.push_back(signal);
        if (signal == HostSignal::itemCalled) {
            itemCalls.push_back(call);
        }
    });
    ASSERT_TRUE(pumpUntil([&] { return calls.watching(); }, busTimeout)) << "never watching";

    send("org.freedesktop.DBus", "org.kde.StatusNotifierItem.Activate", {"int32:0", "int32:0"});
    send("org.freedesktop.DBus", "com.canonical.dbusmenu.Event", {"int32:0", "string:opened", "variant:int32:0", "uint32:0"});
    send(self, "org.kde.StatusNotifierItem.Activate", {"int32:1210", "int32:13"});
    send(self, "org.kde.StatusNotifierItem.Scroll", {"int32:1", "string:vertical"});
    send(self, "com.canonical.dbusmenu.AboutToShow", {"int32:0"});
    send(self, "com.canonical.dbusmenu.Event", {"int32:0", "string:closed", "variant:int32:0", "uint32:0"});
    ASSERT_TRUE(pumpUntil([&] { return heard.size() >= 4; }, busTimeout)) << heard.size();
    EXPECT_EQ(heard, (std::vector<HostSignal>{HostSignal::itemCalled, HostSignal::itemCalled,
                                              HostSignal::menuAboutToShow, HostSignal::menuClosed}));
    ASSERT_EQ(itemCalls.size(), 2u);
    EXPECT_EQ(itemCalls[0].answers, ItemCall::Answers::leftClick);
    EXPECT_EQ(itemCalls[0].at, (platform::Point{1210, 13}));
    EXPECT_EQ(itemCalls[1].answers, ItemCall::Answers::scroll);
    EXPECT_FALSE(itemCalls[1].at);
}

// Without a session bus the watch gives up after its tries and says so once.
TEST(StatusNotifierHostCallsTest, WithoutASessionBusGivesUpOnce) {
    testing_support::ScratchDir runtime;
    testing_support::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime.path() / "none").string());
    testing_support::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().string());
    int gaveUp = 0;
    platform::StatusNotifierHostCalls calls;
    calls.start([](HostSignal, const ItemCall&) {}, [&] { ++gaveUp; });
    ASSERT_TRUE(pumpUntil([&] { return gaveUp > 0; }, busTimeout));
    EXPECT_FALSE(calls.watching());
    calls.read();
    EXPECT_EQ(gaveUp, 1);
}
