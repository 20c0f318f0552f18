/*
 * Runs the AT-SPI element lookup against real windows on the test display. Before each test, the
 * fixture starts this same test binary as a child that runs only the disabled Serve test with Qt
 * accessibility forced on, and waits for its READY line. TearDown kills the child. Each test asks
 * AtspiAccessibility for the element at a screen point and compares its role and label, retrying
 * because bus registration lags the window's appearance. Other tests cover a bare X window with no
 * accessibility tree, the empty root, and a run with the session bus hidden.
 */
#include "Input/AccessibilityElementReader.h"

#include "platform/Accessibility/AtspiAccessibility.h"
#include "platform/X11/X11Connection.h"
#include "support/TestEnvironment.h"
#include "support/TlsEchoServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using testing_support::pumpUntil;

namespace {

// Set only in the child's environment, and its mere presence makes Serve run instead of skipping.
constexpr const char* childSwitch = "QUORVANE_ACCESSIBLE_TEST_WINDOW";

// Asks until the answer has the expected role: the window's application
// registers with the accessibility bus a moment after it shows.
std::optional<RoleAndLabel> lookUpUntil(platform::Accessibility& accessibility, platform::Point point,
                                        const std::string& role) {
    // found keeps the last answer even if the role never matched, so a failing test still shows
    // what was there. The result of pumpUntil is not checked.
    std::optional<RoleAndLabel> found;
    pumpUntil(
        [&] {
            auto element = accessibility.elementAtPosition(point);
            found = element ? std::optional(roleAndLabel(*element)) : std::nullopt;
            return found && found->role == role;
        },
        std::chrono::seconds(20));
    return found;
}

} // namespace

// The child's part: an accessible Qt window with a button, a text field and a
// password field, shown until the parent ends the process.
TEST(AccessibleTestWindow, DISABLED_Serve) {
    if (!std::getenv(childSwitch)) {
        GTEST_SKIP();
    }
    QWidget window;
    window.setWindowTitle("Accessible Test Window");
    window.setGeometry(100, 100, 400, 200);
    QPushButton button("Press Me", &window);
    button.setGeometry(20, 20, 120, 40);
    QLineEdit field(&window);
    field.setText("hello field");
    field.setGeometry(20, 80, 200, 30);
    QLineEdit password(&window);
    password.setEchoMode(QLineEdit::Password);
    password.setText("hunter2");
    password.setAccessibleName("Secret");
    password.setGeometry(20, 130, 200, 30);
    window.show();
    // The parent scans standard output for this line. The flush sends it now rather than when the
    // buffer fills.
    std::printf("READY\n");
    std::fflush(stdout);
    QApplication::exec();
}

class AtspiAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(childSwitch, "1");
        // Forces Qt's accessibility support on in the child.
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        child_.setProcessEnvironment(environment);
        child_.start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=AccessibleTestWindow.DISABLED_Serve", "--gtest_also_run_disabled_tests"});
        ASSERT_TRUE(child_.waitForStarted());
        // Output is collected across reads because READY may arrive split over several of them.
        ASSERT_TRUE(pumpUntil([&] {
            child_.waitForReadyRead(10);
            output_ += child_.readAllStandardOutput().toStdString();
            return output_.find("READY") != std::string::npos;
        }));
    }

    void TearDown() override {
        child_.kill();
        child_.waitForFinished();
    }

    QProcess child_;
    std::string output_;
    // The test display has one screen at the root's origin and scale 1.
    platform::AtspiAccessibility accessibility_{[](platform::Point server) { return server; }};
};

TEST_F(AtspiAccessibilityTest, ButtonsAndFieldsOfAnAccessibleWindow) {
    // The window's client area is placed at (100,100), so the button at (20,20), sized 120x40,
    // covers x 120 to 240 and y 120 to 160, and (180,140) falls inside it. The fields below are
    // found the same way.
    auto button = lookUpUntil(accessibility_, {180, 140}, "AXButton");
    ASSERT_TRUE(button);
    EXPECT_EQ(*button, (RoleAndLabel{"AXButton", "Press Me"}));

    auto field = lookUpUntil(accessibility_, {200, 195}, "AXTextField");
    ASSERT_TRUE(field);
    EXPECT_EQ(*field, (RoleAndLabel{"AXTextField", "hello field"}));

    // The password field must report its accessible name, never the text typed into it.
    auto password = lookUpUntil(accessibility_, {200, 245}, "AXTextField");
    ASSERT_TRUE(password);
    EXPECT_EQ(password->role, "AXTextField");
    EXPECT_NE(password->label, "hunter2");
    EXPECT_EQ(password->label, "Secret");
}

TEST_F(AtspiAccessibilityTest, AWindowWithoutATreeAndTheDesktopAnswerForThemselves) {
    auto x11 = platform::X11Connection::open();
    ASSERT_TRUE(x11);
    xcb_connection_t* c = x11->get();
    xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {0x336699};
    // The window spans x 600 to 800 and y 100 to 250, so (700,150) lies inside it and clear of the
    // child's window.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x11->root(), 600, 100, 200, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
    const char* title = "Plain Window";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(std::strlen(title)), title);
    xcb_map_window(c, window);
    // The reply to the focus query can only come after the server has handled the earlier
    // requests, so the window is mapped and named before lookups start. The reply is freed unread.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    auto element = lookUpUntil(accessibility_, {700, 150}, "AXWindow");
    ASSERT_TRUE(element);
    EXPECT_EQ(*element, (RoleAndLabel{"AXWindow", "Plain Window"}));

    auto desktop = RoleAndLabel{"AXDesktop", "Desktop"};
    // (1500,900) lies outside both windows, so only the bare root can answer, and it answers as
    // the desktop.
    auto bareRoot = accessibility_.elementAtPosition({1500, 900});
    ASSERT_TRUE(bareRoot);
    EXPECT_EQ(roleAndLabel(*bareRoot), desktop);

    // The same window typed as the desktop, as a file manager's desktop
    // window is, is the desktop.
    xcb_atom_t desktopType = x11->atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x11->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &desktopType);
    // The same round trip ensures the new type property is set before the point is asked about
    // again.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_EQ(lookUpUntil(accessibility_, {700, 150}, "AXDesktop"), desktop);
    // The flush sends the destroy request at once rather than leaving it buffered.
    xcb_destroy_window(c, window);
    xcb_flush(c);
}

TEST_F(AtspiAccessibilityTest, FindsTheAccessibilityBusOnTheRootWindowWithoutASessionBus) {
    // No address in the environment and no user bus socket: only the
    // address the bus published on the root window is left, and no bus may
    // be autolaunched instead.
    testing_support::ScratchDir runtime;
    testing_support::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().string());
    testing_support::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "");
    testing_support::ScopedEnv direct("AT_SPI_BUS_ADDRESS", "");
    // This instance is constructed after the variables change, unlike the fixture's member, so any
    // bus lookup it makes sees the new settings.
    platform::AtspiAccessibility accessibility([](platform::Point server) { return server; });

    auto button = lookUpUntil(accessibility, {180, 140}, "AXButton");
    ASSERT_TRUE(button);
    EXPECT_EQ(*button, (RoleAndLabel{"AXButton", "Press Me"}));
}
