#include "platform/Workspace/X11Workspace.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

using testing_support::pumpUntil;

TEST(X11WorkspaceTest, TheFocusedWindowsApplicationIsFrontmostAndCanBeActivated) {
    platform::X11Workspace workspace;
    QWidget window;
    window.setWindowTitle("Workspace Test");
    window.setGeometry(100, 100, 200, 100);
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));

    // No window manager runs here: activation raises and focuses the window itself.
    ASSERT_TRUE(workspace.activate(::getpid()));
    ASSERT_TRUE(pumpUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }));

    auto frontmost = workspace.frontmostApplication();
    ASSERT_TRUE(frontmost);
    EXPECT_EQ(frontmost->pid, ::getpid());
    EXPECT_FALSE(frontmost->bundleIdentifier.empty());
    EXPECT_EQ(frontmost->name, frontmost->bundleIdentifier);

    EXPECT_FALSE(workspace.activate(0));
    EXPECT_FALSE(workspace.activate(0x7ffffff0));
}

TEST(X11WorkspaceTest, OnlyWebAddressesAreOpened) {
    platform::X11Workspace workspace;
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c", "ssh://host",
                                "not an address", "https://"}) {
        EXPECT_FALSE(workspace.openURL(address)) << address;
    }
}
