/*
 * Runs X11Workspace against a live X server to test three things: activation of this process's
 * pid, what it reports as frontmost, and which addresses openURL refuses. Two tests start Openbox
 * and read its stacking list to see which windows come forward and in what order. The frontmost
 * tests share activateOwnWindow, which shows a Qt window, activates our pid and waits until
 * frontmost names it. The other frontmost test runs with no window manager at all. pumpUntil keeps
 * processing events until its condition holds, because every answer from the server arrives later
 * than the request.
 */
#include "platform/Workspace/X11Workspace.h"

#include "support/TestEnvironment.h"
#include "support/X11TestDesktop.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using testing_support::pumpUntil;

namespace {

// Shows a window of this process, brings this process to the front and
// answers what the workspace then calls frontmost.
std::optional<platform::RunningApplication> activateOwnWindow(platform::X11Workspace& workspace, QWidget& window) {
    window.setWindowTitle("Workspace Test");
    window.setGeometry(100, 100, 200, 100);
    window.show();
    // Activation is asked only after the window is exposed, so the process has a mapped window to
    // bring forward.
    EXPECT_TRUE(pumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    EXPECT_TRUE(workspace.activate(::getpid()));
    // Frontmost can lag behind the activation, so events are pumped until it names this pid, then
    // it is read once more for the caller.
    EXPECT_TRUE(pumpUntil([&] {
        auto frontmost = workspace.frontmostApplication();
        return frontmost && frontmost->pid == ::getpid();
    }));
    return workspace.frontmostApplication();
}

// The window manager's stacking order, bottom to top.
std::vector<std::uint32_t> stackingOrder(xcb_connection_t* connection) {
    // The stacking list is read from the first screen's root window.
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const char* name = "_NET_CLIENT_LIST_STACKING";
    auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
                                       nullptr);
    std::vector<std::uint32_t> order;
    // With no atom the list stays empty, so every window's position is 0 and no ordering check can
    // pass.
    if (!atom) {
        return order;
    }
    auto* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (reply) {
        auto* values = static_cast<std::uint32_t*>(xcb_get_property_value(reply));
        // The value length is in bytes and each window id takes four, so dividing by 4 gives the
        // id count; the request asks for at most 4096 ids.
        order.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    std::free(atom);
    return order;
}

} // namespace

TEST(X11WorkspaceTest, EveryWindowOfTheActivatedApplicationComesForward) {
    testing_support::ScopedOpenbox openbox;
    ASSERT_TRUE(openbox.running());
    platform::X11Workspace workspace;
    testing_support::X11ColourWindow lower({.x = 100, .y = 100, .title = "Ours 1"});
    testing_support::X11ColourWindow upper({.x = 160, .y = 160, .title = "Ours 2"});
    testing_support::X11ColourWindow other(
        {.x = 50, .y = 50, .width = 500, .height = 400, .rgb = 0xCC3333, .title = "Other", .setPid = false});
    // A window missing from the list gets the list's size, a position above every listed window.
    auto position = [&](std::uint32_t window) {
        auto order = stackingOrder(other.connection());
        return std::find(order.begin(), order.end(), window) - order.begin();
    };
    // The other window must start above ours, or the check after activation could pass without
    // anything having moved.
    ASSERT_TRUE(pumpUntil([&] { return position(other.id()) > position(upper.id()); }));

    EXPECT_TRUE(workspace.activate(::getpid()));
    EXPECT_TRUE(pumpUntil([&] {
        // A higher index is nearer the top, so both of ours must pass the other window while lower
        // stays below upper.
        return position(lower.id()) > position(other.id()) && position(upper.id()) > position(lower.id());
    })) << "both of ours above the other, in their own order";
}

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

    // Pid 0 and a pid far above any running process must both be refused.
    EXPECT_FALSE(workspace.activate(0));
    EXPECT_FALSE(workspace.activate(0x7ffffff0));
}

TEST(X11WorkspaceTest, OnlyWebAddressesAreOpened) {
    platform::X11Workspace workspace;
    // Each of these must be refused, including https with no host.
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c", "ssh://host",
                                "not an address", "https://"}) {
        EXPECT_FALSE(workspace.openURL(address)) << address;
    }
}
