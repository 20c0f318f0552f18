/*
 * Drives QuorvaneApp on a live X11 display with label scenes, a fake permission probe and a fake
 * updater. The test launches the app, finds its windows by identifier and opens two of them. It
 * checks their titles, fixed sizes and centring on the pointer's screen. It then sends a
 * WM_DELETE_WINDOW client message from a separate xcb connection, as a window manager would, and
 * checks that the windows are hidden rather than destroyed and can be opened again. The fixture
 * swaps the permission probe in its constructor and puts the previous one back in its destructor.
 */
#include "AppDelegate.h"
#include "QuorvaneApp.h"

#include "Shared/WindowLookup.h"

#include "platform/Permissions/FakePermissionProbe.h"
#include "platform/Updater/FakeUpdater.h"

#include "support/TestEnvironment.h"

#include <QCursor>
#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <QtCore/qtestsupport_core.h>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstring>

namespace {

// <QTest>'s window helpers bring in an X11 header that clashes with the app's
// Display type, so the wait is written here.
bool waitExposed(QWidget* window) {
    // The native window may not exist yet, so a null windowHandle counts as not exposed; the wait
    // gives up after 10000 ms and returns false.
    return QTest::qWaitFor([window] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10000);
}

// Drops every update outcome so the shell test never shows an update dialog.
struct SilentPresenter : UpdatePresenter {
    void showUpdateAvailable(const platform::UpdateInfo&) override {}
    void showUpToDate(const platform::UpdateInfo&) override {}
    void showFailure(const std::string&) override {}
};

// Blocks on the intern reply and returns XCB_ATOM_NONE when there is none; the reply is
// heap-allocated by xcb, so it is released with free, which also accepts a null reply.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

// What the window manager sends when the user presses a window's close button.
void pressCloseButton(QWidget* window) {
    // A second client connection on the display named by DISPLAY, so the message arrives from
    // outside the app the way a window manager's would.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->winId());
    message.type = atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With propagate off and an empty event mask, X delivers the event to the client that created
    // the destination window, which is the app.
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // Forces the buffered request out to the server before the connection is torn down.
    xcb_flush(connection);
    xcb_disconnect(connection);
}

class QuorvaneAppX11Test : public ::testing::Test {
protected:
    QuorvaneAppX11Test() {
        // install hands back the probe it replaced, which the destructor reinstalls.
        previousProbe_ = platform::PermissionProbe::install(std::make_shared<platform::FakePermissionProbe>());
    }
    ~QuorvaneAppX11Test() override { platform::PermissionProbe::install(previousProbe_); }

    std::unique_ptr<QuorvaneApp> makeApp() {
        QuorvaneApp::Scenes scenes;
        // Scenes are factories, so plain labels stand in for the real views.
        scenes.captureTypeSelection = [](const ScreenEnvironment&, QWidget*) { return new QLabel("picker"); };
        scenes.permission = [](const ScreenEnvironment&) { return new QLabel("permissions"); };
        AppDelegateParts parts;
        return std::make_unique<QuorvaneApp>(scenes, parts, std::make_shared<platform::FakeUpdater>(),
                                             std::make_shared<SilentPresenter>());
    }

    testing_support::ScopedDefaults defaults_;
    testing_support::ScopedRecordingReporter reporter_;
    // An empty JSON object plus one string key; the permission window's title comes from it, as
    // the title check below shows.
    testing_support::ScopedBundle bundle_{nlohmann::json::object(), {{"window.permission.title", "Permissions"}}};
    std::shared_ptr<platform::PermissionProbe> previousProbe_;
};

TEST_F(QuorvaneAppX11Test, WindowsOpenByIdentifierAtTheirFixedSizeAndTheCloseButtonOnlyHides) {
    auto app = makeApp();
    app->launch({});
    QWidget* picker = findWindow(WindowIdentifier::captureTypeSelection);
    QWidget* permission = findWindow(WindowIdentifier::permission);
    QWidget* update = findWindow(WindowIdentifier::updateCheck);
    ASSERT_TRUE(picker && permission && update);
    EXPECT_FALSE(picker->isVisible() || permission->isVisible() || update->isVisible()) << "hidden after launch";
    EXPECT_EQ(permission->windowTitle(), "Permissions");
    EXPECT_EQ(picker->windowTitle(), "");

    app->openWindow(WindowIdentifier::permission);
    app->openWindow(WindowIdentifier::captureTypeSelection);
    ASSERT_TRUE(waitExposed(permission));
    ASSERT_TRUE(waitExposed(picker));
    EXPECT_EQ(permission->size(), QSize(414, 438));
    EXPECT_EQ(picker->size(), QSize(700, 500));
    EXPECT_EQ(permission->minimumSize(), permission->maximumSize()) << "cannot be resized";
    EXPECT_EQ(picker->minimumSize(), picker->maximumSize());
    // Each opens in the middle of the screen under the pointer, not in its corner.
    const QRect screen = picker->screen()->virtualSiblingAt(QCursor::pos())->availableGeometry();
    for (QWidget* window : {picker, permission}) {
        // A tolerance of 2 in Manhattan length absorbs rounding when an odd leftover is split
        // between the two sides.
        EXPECT_LE((window->geometry().center() - screen.center()).manhattanLength(), 2)
            << window->objectName().toStdString();
    }

    // The press goes to the window's current native window; on a loaded
    // machine the first press can reach the server before the window is
    // ready for it, so the user presses again until the window hides.
    int presses = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!permission->isVisible()) {
                return true;
            }
            // Sends on the first poll and on every tenth poll after it (0, 10, 20…), rather than
            // on each one, while waiting up to 20000 ms.
            if (presses++ % 10 == 0) {
                pressCloseButton(permission);
            }
            return false;
        },
        20000));
    EXPECT_FALSE(picker->isVisible()) << "every window of ours hides together";
    // The lookup still returns the same widget, so the close only hid it.
    EXPECT_EQ(findWindow(WindowIdentifier::permission), permission) << "hidden, not closed";

    // Reopening the same widget must expose it again.
    app->openWindow(WindowIdentifier::permission);
    EXPECT_TRUE(waitExposed(permission));
}

} // namespace
