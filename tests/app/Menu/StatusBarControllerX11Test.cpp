#include "Menu/StatusBarController.h"

#include "support/ExposedWindows.h"
#include "support/RootWindowState.h"
#include "support/ShellEnvironment.h"
#include "support/TrayHost.h"
#include "support/X11TestDesktop.h"

#include "platform/Events/X11EventMonitor.h"
#include "platform/Tray/LauncherStatusItem.h"
#include "platform/Tray/SystemTrayStatusItem.h"

#include <QCoreApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
}

void clickAt(QPoint point, int button) {
    xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "click", QString::number(button)});
}

// A tray shell on the real desktop: the live tray item (tray icon or
// launcher window), the live input monitors and a popover with a
// fixed-size content.
class TrayShell {
public:
    TrayShell()
        : monitor(std::make_shared<platform::X11EventMonitor>(
              [](platform::Point root) { return platform::Point{root.x, 1080 - root.y}; })),
          previousMonitor(platform::EventMonitor::install(monitor)) {
        shell.storeProfile("Ada");
        auto* content = new QWidget;
        content->setFixedSize(400, 300);
        popover.setContentWidget(content);
        navigation = shell.makeNavigation();
        controller = std::make_unique<StatusBarController>(popover, navigation, platform::StatusItem::makeLive());
    }
    ~TrayShell() {
        popover.hide();
        controller.reset();
        platform::EventMonitor::install(previousMonitor);
    }

    testing_support::ShellEnvironment shell;
    std::shared_ptr<platform::X11EventMonitor> monitor;
    std::shared_ptr<platform::EventMonitor> previousMonitor;
    std::shared_ptr<MenuBarItemNavigation> navigation;
    platform::Popover popover;
    std::unique_ptr<StatusBarController> controller;
};

// Button presses that reach a window of another client.
class PressWatch {
public:
    explicit PressWatch(testing_support::X11ColourWindow& window) : connection_(window.connection()) {
        const std::uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS;
        xcb_change_window_attributes(connection_, window.id(), XCB_CW_EVENT_MASK, &mask);
        // A round trip: the selection holds before the test clicks.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    // Waits for a press.
    bool pressed() {
        return testing_support::pumpUntil([&] {
            bool seen = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                seen = seen || (event->response_type & 0x7f) == XCB_BUTTON_PRESS;
                std::free(event);
            }
            return seen;
        });
    }

private:
    xcb_connection_t* connection_;
};

// Whether the X server gives the window the keyboard now (Qt may still count
// a window focused that has only just hidden).
bool hasInputFocus(const QWidget& window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    auto* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const bool focused = reply && reply->focus == window.winId();
    std::free(reply);
    xcb_disconnect(connection);
    return focused;
}

// Clicks the icon: the popover opens under it; a click elsewhere closes it.
void checkPopoverUnderIcon(TrayShell& tray) {
    if (auto* window = dynamic_cast<QWidget*>(&tray.controller->statusItem())) {
        ASSERT_TRUE(testing_support::pumpUntil(
            [&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    }
    // Both hosts put the icon at the top right (before trayer has docked it,
    // the tray icon still reports its unembedded place at the origin).
    QRect icon;
    ASSERT_TRUE(testing_support::pumpUntil([&] {
        icon = tray.controller->statusItem().geometry();
        // trayer fits its width to the icons and aligns right, so a docked
        // icon whose tray has settled ends at the screen's right edge. Until
        // the panel has grown to fit it, the icon hangs past that edge.
        QRect screen = tray.popover.screen()->geometry();
        return !icon.isEmpty() && screen.contains(icon) && icon.right() >= screen.right() - 12;
    })) << "the icon never got its place on screen";
    ASSERT_TRUE(testing_support::pumpUntil([&] {
        icon = tray.controller->statusItem().geometry();
        return testing_support::exposedWindowAt(icon);
    })) << "the icon never showed";

    // Clicks on the icon land left and right of its centre by turns: Qt
    // takes a press where the one before was, soon after, for the second of
    // a double click (it sees no clicks on other applications between).
    bool left = false;
    auto clickIcon = [&](int button) {
        left = !left;
        clickAt(icon.center() + QPoint(left ? -icon.width() / 4 : icon.width() / 4, 0), button);
    };

    // Another application's window at the bottom left, there before the
    // popover opens (a window manager gives a new window the focus).
    const QRect screenRect = tray.popover.screen()->geometry();
    const QRect other(screenRect.left() + 20, screenRect.bottom() - 220, 200, 200);
    testing_support::X11ColourWindow window(
        {.x = other.x(), .y = other.y(), .width = other.width(), .height = other.height(), .title = "Other"});

    clickIcon(1);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return tray.popover.isVisible(); }));
    EXPECT_EQ(tray.popover.windowType(), Qt::Tool);
    QRect shown = tray.popover.frameGeometry();
    EXPECT_GT(shown.top(), icon.bottom()) << "below the icon";
    EXPECT_LE(shown.left(), icon.center().x());
    EXPECT_GE(shown.right(), icon.center().x());
    EXPECT_EQ(shown.width(), 400);
    QScreen* screen = tray.popover.screen();
    EXPECT_TRUE(screen->geometry().contains(shown)) << "kept on the screen";

    // A click on another application's window closes the popover and
    // reaches that window.
    PressWatch presses(window);
    clickAt(other.center(), 1);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !tray.popover.isVisible(); }));
    EXPECT_TRUE(presses.pressed()) << "the click never reached the window under it";

    // The popover takes the keyboard; Escape closes it.
    clickIcon(1);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return tray.popover.isVisible() && hasInputFocus(tray.popover); }))
        << "the popover never got the keyboard";
    xdotool({"key", "Escape"});
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !tray.popover.isVisible(); }));

    // A click on the icon while the popover shows only closes it: still
    // closed once a later click elsewhere has come through (checked again
    // after the menu below, which comes later).
    clickIcon(1);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return tray.popover.isVisible(); }));
    clickIcon(1);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !tray.popover.isVisible(); }));
    clickAt(other.center(), 1);
    ASSERT_TRUE(presses.pressed());
    EXPECT_FALSE(tray.popover.isVisible()) << "the click on the icon opened the popover again";

    // A right click opens the menu only; Escape closes it and removes it.
    clickIcon(3);
    ASSERT_TRUE(testing_support::pumpUntil([&] {
        auto* menu = tray.controller->shownContextMenu();
        return menu && menu->isVisible();
    }));
    EXPECT_FALSE(tray.popover.isVisible());
    xdotool({"key", "Escape"});
    ASSERT_TRUE(testing_support::pumpUntil([&] { return tray.controller->shownContextMenu() == nullptr; }));

    // With the popover open and holding the keyboard, one right click on the
    // icon closes it and opens the menu, which stays once the focus has left
    // the popover (Qt closes a menu opened before then with it).
    clickIcon(1);
    ASSERT_TRUE(testing_support::pumpUntil(
        [&] { return tray.popover.isVisible() && tray.popover.isActiveWindow() && hasInputFocus(tray.popover); }));
    clickIcon(3);
    // The main queue runs too, as in the app (the input monitors deliver
    // there).
    auto menuShows = [&] {
        tray.shell.dispatch.main().runUntilIdle();
        auto* menu = tray.controller->shownContextMenu();
        return menu && menu->isVisible();
    };
    ASSERT_TRUE(testing_support::pumpUntil(menuShows)) << "the right click only closed the popover";
    ASSERT_TRUE(testing_support::pumpUntil([&] {
        tray.shell.dispatch.main().runUntilIdle();
        return !tray.popover.isVisible() && !tray.popover.isActiveWindow() && !hasInputFocus(tray.popover);
    }));
    EXPECT_TRUE(menuShows()) << "the menu closed with the popover";
    xdotool({"key", "Escape"});
    ASSERT_TRUE(testing_support::pumpUntil([&] { return tray.controller->shownContextMenu() == nullptr; }));
}

// The rows of the app's own context menu, as a host shows them (no shortcut
// column).
QStringList expectedRows(StatusBarController& controller) {
    QStringList rows;
    auto menu = controller.contextMenu(true);
    for (QAction* action : menu->actions()) {
        rows << action->text().section('\t', 0, 0);
    }
    return rows;
}

// Under a StatusNotifierItem host: the panel shows the icon, a left click
// opens the popover beside the panel (never over it), a right click shows
// the panel's menu of the app's rows, and a row works.
void checkUnderStatusNotifierHost(TrayShell& tray, const testing_support::ScopedTrayHost& host) {
    auto* item = dynamic_cast<platform::SystemTrayStatusItem*>(&tray.controller->statusItem());
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isStatusNotifierItem());
    ASSERT_NE(tray.controller->hostMenu(), nullptr);
    QRect icon;
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !(icon = host.panelIcon()).isEmpty(); }, std::chrono::seconds(60)))
        << "the icon never showed on the panel";
    EXPECT_TRUE(host.panel().contains(icon));
    EXPECT_EQ(host.itemProperty("ToolTip"), QString("Quorvane"));

    const QRect work = tray.popover.screen()->availableGeometry();
    auto besideThePanel = [&] {
        QRect shown = tray.popover.frameGeometry();
        return !shown.intersects(host.panel()) && work.contains(shown);
    };
    clickAt(icon.center(), 1);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return tray.popover.isVisible(); }));
    EXPECT_TRUE(besideThePanel()) << "popover at " << tray.popover.frameGeometry().y() << ", panel from "
                                  << host.panel().y() << " to " << host.panel().bottom();
    // A click on the panel's icon while the popover shows closes it (the
    // press is another application's); the panel reports the click only
    // after its release, and the next click on the icon opens it again.
    clickAt(icon.center(), 1);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !tray.popover.isVisible(); }));
    // Beside the first click, so the panel takes it for no double click.
    clickAt(icon.center() + QPoint(icon.width() / 3, 0), 1);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return tray.popover.isVisible(); }))
        << "the click that closed the popover opened it again";
    QRect screen = tray.popover.screen()->geometry();
    clickAt({screen.left() + 40, screen.center().y()}, 1);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !tray.popover.isVisible(); }));

    // The panel shows the app's rows, read back from the exported menu.
    clickAt(icon.center(), 3);
    std::optional<QRect> menu;
    ASSERT_TRUE(testing_support::pumpUntil([&] { return (menu = host.panelMenu()).has_value(); },
                                           std::chrono::seconds(30)))
        << "the panel showed no menu";
    const QStringList rows = expectedRows(*tray.controller);
    EXPECT_EQ(host.itemMenuLabels(), rows);
    EXPECT_FALSE(tray.popover.isVisible());
    EXPECT_EQ(tray.controller->shownContextMenu(), nullptr) << "one menu only";

    xdotool({"key", "Escape"});
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !host.panelMenu().has_value(); }));

    // Its first row ("Settings…"), chosen as the host chooses it, opens the
    // settings beside the panel.
    ASSERT_FALSE(rows.isEmpty());
    ASSERT_TRUE(host.chooseItemMenuRow(rows.front()));
    ASSERT_TRUE(testing_support::pumpUntil([&] {
        // The route changes on the main queue, which the test runs.
        tray.shell.dispatch.main().runUntilIdle();
        return tray.popover.isVisible() && tray.navigation->route().get().is<MenuRoutes::Settings>();
    }));
    EXPECT_TRUE(besideThePanel());
}

class StatusBarControllerHostX11Test : public ::testing::TestWithParam<testing_support::ScopedTrayHost::Kind> {};

// Set in a copy of the test program that runs one host's case alone.
constexpr const char* aloneVariable = "QUORVANE_TRAY_HOST_CASE_ALONE";

// Runs one case of this test program alone in a fresh copy of it, on the
// same display, and checks that it passed.
void passesInAFreshProcess(const QString& testName) {
    QProcess alone;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(aloneVariable, "1");
    alone.setProcessEnvironment(environment);
    alone.setProcessChannelMode(QProcess::MergedChannels);
    alone.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + testName});
    ASSERT_TRUE(alone.waitForFinished(-1)) << alone.errorString().toStdString();
    const QString output = QString::fromLocal8Bit(alone.readAll());
    EXPECT_EQ(alone.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(alone.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

QString hostCaseName(testing_support::ScopedTrayHost::Kind kind) {
    return "Hosts/StatusBarControllerHostX11Test.TrayIcon/" + QString::fromStdString(testing_support::ScopedTrayHost::name(kind));
}

} // namespace

TEST_P(StatusBarControllerHostX11Test, TrayIcon) {
    // Qt settles on the tray's kind (XEmbed or StatusNotifierItem) and on its
    // session bus once per process, so each host meets a process of its own:
    // this case runs again alone in a fresh copy of the test program.
    if (!qEnvironmentVariableIsSet(aloneVariable)) {
        passesInAFreshProcess(hostCaseName(GetParam()));
        return;
    }
    QCoreApplication::instance()->setProperty("applicationDisplayName", "Quorvane");
    // This process is the tray item: it meets the host on the host's bus.
    testing_support::ScopedTrayHost host(GetParam(), {.itemInThisProcess = true});
    ASSERT_TRUE(host.running()) << host.failure();

    TrayShell tray;
    ASSERT_NE(dynamic_cast<platform::SystemTrayStatusItem*>(&tray.controller->statusItem()), nullptr);
    if (host.isStatusNotifier()) {
        checkUnderStatusNotifierHost(tray, host);
    } else {
        EXPECT_EQ(tray.controller->hostMenu(), nullptr) << "the app opens its own menu";
        checkPopoverUnderIcon(tray);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, StatusBarControllerHostX11Test,
                         ::testing::Values(testing_support::ScopedTrayHost::Kind::xembed,
                                           testing_support::ScopedTrayHost::Kind::statusNotifierTop,
                                           testing_support::ScopedTrayHost::Kind::statusNotifierBottom),
                         [](const auto& info) { return testing_support::ScopedTrayHost::name(info.param); });

TEST(StatusBarControllerX11Test, LauncherWindowWithoutTrayHost) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    TrayShell tray;
    auto* launcher = dynamic_cast<platform::LauncherStatusItem*>(&tray.controller->statusItem());
    ASSERT_NE(launcher, nullptr);
    EXPECT_TRUE(launcher->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    checkPopoverUnderIcon(tray);
}

// A host's case leaves the display as it found it: the launcher case that
// comes next on the same display finds no tray, no window manager and no
// panel's work area (a window manager that ends leaves its _NET_* properties
// on the root window unless they are taken away).
class StatusBarControllerAfterHostX11Test : public ::testing::TestWithParam<testing_support::ScopedTrayHost::Kind> {};

TEST_P(StatusBarControllerAfterHostX11Test, LauncherWindowAfterTheHostCaseOnOneDisplay) {
    const auto before = testing_support::ScopedRootWindowState::rootPropertyNames();
    passesInAFreshProcess(hostCaseName(GetParam()));
    EXPECT_EQ(testing_support::ScopedRootWindowState::rootPropertyNames(), before);
    passesInAFreshProcess("StatusBarControllerX11Test.LauncherWindowWithoutTrayHost");
}

INSTANTIATE_TEST_SUITE_P(Hosts, StatusBarControllerAfterHostX11Test,
                         ::testing::Values(testing_support::ScopedTrayHost::Kind::xembed,
                                           testing_support::ScopedTrayHost::Kind::statusNotifierTop),
                         [](const auto& info) { return testing_support::ScopedTrayHost::name(info.param); });
