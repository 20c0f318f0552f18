#include "platform/ScreenCapture/X11ScreenCapture.h"
#include "support/X11TestDesktop.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

using platform::CaptureSource;
using platform::X11ScreenCapture;
using testing_support::X11ColourWindow;

namespace {

void setIcon(X11ColourWindow& window, const std::vector<std::uint32_t>& value) {
    xcb_connection_t* connection = window.connection();
    const char name[] = "_NET_WM_ICON";
    auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window.id(), atom->atom, XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(value.size()), value.data());
    std::free(atom);
    // A round trip: the property is set before the test reads it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

TEST(X11WindowPictureX11Test, ACoveredWindowGivesItsOwnPixelsWithoutACompositingManager) {
    auto capture = X11ScreenCapture::connect();
    ASSERT_TRUE(capture);
    ASSERT_FALSE(capture->compositingManagerRuns());
    X11ColourWindow window({.x = 400, .y = 400, .width = 120, .height = 90, .rgb = 0x3366CC});
    X11ColourWindow cover({.x = 380, .y = 380, .width = 100, .height = 100, .rgb = 0xEE2222, .title = "Cover",
                           .overrideRedirect = true});

    for (int take = 0; take < 2; ++take) {  // the first picture redirects, the second reuses it
        auto shot = capture->takeScreenshot(CaptureSource::window(window.id()), {});
        ASSERT_TRUE(shot.image) << (shot.error ? shot.error->description : "");
        ASSERT_EQ(shot.image->width(), 120);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{50, 50}, std::pair{119, 89}}) {
            EXPECT_EQ(shot.image->pixel(x, y), 0xFF3366CCu) << x << "," << y << " take " << take;
        }
    }
    // The screen itself still shows the cover on top.
    auto screen = capture->grabRoot({410, 410, 10, 10});
    ASSERT_TRUE(screen.image);
    EXPECT_EQ(screen.image->pixel(5, 5), 0xFFEE2222u);
}

TEST(X11WindowPictureX11Test, WindowIconIsTheNetWmIconNearestTheSize) {
    auto capture = X11ScreenCapture::connect();
    ASSERT_TRUE(capture);
    X11ColourWindow window({.x = 10, .y = 10, .width = 50, .height = 50, .wmClass = "NoSuchApplicationClass"});
    EXPECT_FALSE(capture->windowIcon(window.id(), 25).image);
    EXPECT_FALSE(capture->windowIcon(window.id(), 25).iconName) << "no desktop entry names this class";

    std::vector<std::uint32_t> value = {2, 2, 0x80FF0000u, 0x80FF0000u, 0x80FF0000u, 0x80FF0000u,
                                        3, 3};
    value.insert(value.end(), 9, 0xFF00FF00u);
    setIcon(window, value);
    auto icon = capture->windowIcon(window.id(), 3);
    ASSERT_TRUE(icon.image);
    EXPECT_EQ(icon.image->width(), 3);
    EXPECT_EQ(icon.image->pixel(1, 1), 0xFF00FF00u);
    icon = capture->windowIcon(window.id(), 1);
    ASSERT_TRUE(icon.image);
    EXPECT_EQ(icon.image->pixel(0, 0), 0x80FF0000u) << "alpha kept as given";
}
