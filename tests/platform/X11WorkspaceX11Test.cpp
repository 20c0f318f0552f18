#include "platform/Workspace/X11Workspace.h"

#include "support/TestEnvironment.h"
#include "support/X11TestDesktop.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

using testing_support::pumpUntil;

namespace {

// Shows a window of this process, brings this process to the front and
// answers what the workspace then calls frontmost.
std::optional<platform::RunningApplication> activateOwnWindow(platform::X11Workspace& workspace, QWidget& window) {
    window.setWindowTitle("Workspace Test");
    window.setGeometry(100, 100, 200, 100);
    window.show();
    EXPECT_TRUE(pumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    EXPECT_TRUE(workspace.activate(::getpid()));
    EXPECT_TRUE(pumpUntil([&] {
        auto frontmost = workspace.frontmostApplication();
        return frontmost && frontmost->pid == ::getpid();
    }));
    return workspace.frontmostApplication();
}

} // namespace

TEST(X11WorkspaceTest, UnderAWindowManagerTheActiveWindowsApplicationIsFrontmost) {
    testing_support::ScopedOpenbox openbox;
    ASSERT_TRUE(openbox.running());
    platform::X11Workspace workspace;
    testing_support::X11ColourWindow other({.x = 400, .y = 100, .width = 200, .height = 120});
    QWidget window;
    auto frontmost = activateOwnWindow(workspace, window);
    ASSERT_TRUE(frontmost);
    EXPECT_EQ(frontmost->pid, ::getpid());
    EXPECT_FALSE(frontmost->bundleIdentifier.empty());
}

TEST(X11WorkspaceTest, TheFocusedWindowsApplicationIsFrontmostAndCanBeActivated) {
    platform::X11Workspace workspace;
    QWidget window;
    // No window manager runs here: activation raises and focuses the window itself.
    auto frontmost = activateOwnWindow(workspace, window);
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
