#include "platform/Ui/ApplicationWindows.h"

#include "platform/Tray/LauncherStatusItem.h"

#include "support/TestEnvironment.h"
#include "support/X11TestDesktop.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

bool exposed(QWidget* window) {
    return window->windowHandle() && window->windowHandle()->isExposed();
}

// The window Qt made for a tray icon: the visible top-level widget that is a
// status item's window and none of the test's own.
QWidget* trayIconWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && platform::StatusItem::isStatusItemWindow(widget) &&
            !qobject_cast<platform::LauncherStatusItem*>(widget)) {
            return widget;
        }
    }
    return nullptr;
}

// Hides the application's windows and waits until the window system shows
// none of them.
void hideApplication() {
    bool gone = false;
    platform::ApplicationWindows::shared().hideApplication([&gone] { gone = true; });
    ASSERT_TRUE(testing_support::pumpUntil([&] { return gone; }));
}

} // namespace

// Hiding the application before a screen grab leaves the tray item on
// screen: the launcher window, and the tray icon docked in a tray host.
TEST(ApplicationWindowsX11Test, HidingTheApplicationKeepsItsStatusItemShown) {
    QWidget window;
    window.resize(200, 120);
    window.show();
    platform::LauncherStatusItem launcher;
    launcher.show();
    ASSERT_TRUE(testing_support::pumpUntil([&] { return exposed(&window) && exposed(&launcher); }));

    ASSERT_NO_FATAL_FAILURE(hideApplication());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(launcher.isVisible());
    EXPECT_TRUE(exposed(&launcher));
    launcher.hide();

    testing_support::ScopedOpenbox openbox;
    ASSERT_TRUE(openbox.running());
    testing_support::ChildProcess trayer;
    ASSERT_TRUE(trayer.start("trayer --edge top --align right --widthtype request --height 24"));
    ASSERT_TRUE(testing_support::pumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    QSystemTrayIcon icon(QIcon::fromTheme("media-record", QIcon(QPixmap(22, 22))));
    icon.show();
    QWidget* docked = nullptr;
    ASSERT_TRUE(testing_support::pumpUntil([&] { return (docked = trayIconWindow()) && exposed(docked); }))
        << "the tray icon's window was not recognised as a status item's";
    window.show();
    ASSERT_TRUE(testing_support::pumpUntil([&] { return exposed(&window); }));

    ASSERT_NO_FATAL_FAILURE(hideApplication());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(docked->isVisible());
    EXPECT_TRUE(exposed(docked));
}
