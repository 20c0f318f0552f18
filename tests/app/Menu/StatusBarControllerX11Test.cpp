#include "Menu/StatusBarController.h"

#include "support/ExposedWindows.h"
#include "support/ShellEnvironment.h"
#include "support/TrayHost.h"
#include "support/X11TestDesktop.h"

#include "platform/Tray/LauncherStatusItem.h"
#include "platform/Tray/SystemTrayStatusItem.h"

#include <QCoreApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
}

void clickAt(QPoint point, int button) {
    xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "click", QString::number(button)});
}

// A tray shell on the real desktop: the live tray item (tray icon or
// launcher window) and a popover with a fixed-size content.
class TrayShell {
public:
    TrayShell() {
        shell.storeProfile("Ada");
        auto* content = new QWidget;
        content->setFixedSize(400, 300);
        popover.setContentWidget(content);
        navigation = shell.makeNavigation();
        controller = std::make_unique<StatusBarController>(popover, navigation, platform::StatusItem::makeLive());
    }
    ~TrayShell() { popover.hide(); }

    testing_support::ShellEnvironment shell;
    std::shared_ptr<MenuBarItemNavigation> navigation;
    platform::Popover popover;
    std::unique_ptr<StatusBarController> controller;
};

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

    clickAt(icon.center(), 1);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return tray.popover.isVisible(); }));
    EXPECT_EQ(tray.popover.windowType(), Qt::Popup);
    QRect shown = tray.popover.frameGeometry();
    EXPECT_GT(shown.top(), icon.bottom()) << "below the icon";
    EXPECT_LE(shown.left(), icon.center().x());
    EXPECT_GE(shown.right(), icon.center().x());
    EXPECT_EQ(shown.width(), 400);
    QScreen* screen = tray.popover.screen();
    EXPECT_TRUE(screen->geometry().contains(shown)) << "kept on the screen";

    QPoint elsewhere(screen->geometry().left() + 40, screen->geometry().bottom() - 40);
    clickAt(elsewhere, 1);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !tray.popover.isVisible(); }));

    // A click on the icon while the popover shows only closes it (checked
    // again after the menu below, which comes later).
    clickAt(icon.center(), 1);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return tray.popover.isVisible(); }));
    clickAt(icon.center(), 1);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !tray.popover.isVisible(); }));

    // A right click opens the menu only; Escape closes it and removes it.
    clickAt(icon.center(), 3);
    ASSERT_TRUE(testing_support::pumpUntil([&] {
        auto* menu = tray.controller->shownContextMenu();
        return menu && menu->isVisible();
    }));
    EXPECT_FALSE(tray.popover.isVisible());
    xdotool({"key", "Escape"});
    ASSERT_TRUE(testing_support::pumpUntil([&] { return tray.controller->shownContextMenu() == nullptr; }));

    // With the popover open, one right click on the icon closes it and
    // opens the menu.
    clickAt(icon.center(), 1);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return tray.popover.isVisible(); }));
    clickAt(icon.center(), 3);
    ASSERT_TRUE(testing_support::pumpUntil([&] {
        auto* menu = tray.controller->shownContextMenu();
        return menu && menu->isVisible();
    })) << "the right click only closed the popover";
    EXPECT_FALSE(tray.popover.isVisible());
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

} // namespace

TEST_P(StatusBarControllerHostX11Test, TrayIcon) {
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
