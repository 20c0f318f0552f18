#include "Menu/StatusBarController.h"

#include "support/ExposedWindows.h"
#include "support/ShellEnvironment.h"
#include "support/X11TestDesktop.h"

#include "platform/Tray/LauncherStatusItem.h"
#include "platform/Tray/SystemTrayStatusItem.h"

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
        controller = std::make_unique<StatusBarController>(popover, shell.makeNavigation(),
                                                           platform::StatusItem::makeLive());
    }
    ~TrayShell() { popover.hide(); }

    testing_support::ShellEnvironment shell;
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
}

} // namespace

TEST(StatusBarControllerX11Test, TrayIconUnderOpenboxAndTrayer) {
    testing_support::ScopedOpenbox openbox;
    ASSERT_TRUE(openbox.running());
    testing_support::ChildProcess trayer;
    ASSERT_TRUE(trayer.start("trayer --edge top --align right --widthtype request --height 24 "
                             "--SetDockType true --SetPartialStrut true"));
    ASSERT_TRUE(testing_support::pumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "trayer never took the tray selection";

    TrayShell tray;
    ASSERT_NE(dynamic_cast<platform::SystemTrayStatusItem*>(&tray.controller->statusItem()), nullptr);
    checkPopoverUnderIcon(tray);
}

TEST(StatusBarControllerX11Test, LauncherWindowWithoutTrayHost) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    TrayShell tray;
    auto* launcher = dynamic_cast<platform::LauncherStatusItem*>(&tray.controller->statusItem());
    ASSERT_NE(launcher, nullptr);
    EXPECT_TRUE(launcher->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    checkPopoverUnderIcon(tray);
}
