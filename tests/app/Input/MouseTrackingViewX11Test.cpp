/*
 * Runs a MouseTrackingView in a real window on an X11 display and moves the real pointer with
 * xdotool, checking that the view reports positions from its window's top left, claims the
 * tooltip, keeps a crosshair cursor and returns the numbers it was built with.
 */
#include "Input/MouseTrackingView.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QWindow>

#include <optional>

using testing_support::pumpUntil;

TEST(MouseTrackingViewTest, ReportsThePointerFromTheWindowsTopLeftWithACrosshair) {
    std::optional<platform::Point> location;
    bool ownsToolTip = false;
    QWidget overlay;
    overlay.setGeometry(200, 150, 300, 200);
    auto* view = new MouseTrackingView(
        7, 3, [&](platform::Point point) { location = point; }, [&](bool owns) { ownsToolTip = owns; }, &overlay);
    view->setGeometry(0, 0, 300, 200);
    overlay.show();
    ASSERT_TRUE(pumpUntil([&] { return overlay.windowHandle() && overlay.windowHandle()->isExposed(); }));

    EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(view->windowNumber(), 7);
    EXPECT_EQ(view->screenNumber(), 3);

    // The overlay sits at (200, 150), so the pointer at (201, 151) should read about (1, 1),
    // within one point.
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "201", "151"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return location.has_value(); }));
    EXPECT_TRUE(ownsToolTip);
    EXPECT_NEAR(location->x, 1, 1);
    EXPECT_NEAR(location->y, 1, 1);

    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "350", "300"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return location->x > 100; }));
    EXPECT_EQ(*location, (platform::Point{150, 150}));
    EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);
}
