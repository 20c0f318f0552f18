/*
 * Checks how X11ScreenCapture pictures single windows on a server with no compositing manager, and
 * how it picks a window's icon. A window partly hidden by an override-redirect cover must still
 * come out in its own colour. That holds whether the server paints the window or its client draws
 * it late, and on a second capture too, while grabRoot still shows the cover on top. The icon test
 * writes _NET_WM_ICON through the window's own connection and reads it back through windowIcon at
 * two sizes.
 */
#include "platform/ScreenCapture/X11ScreenCapture.h"
#include "support/X11TestDesktop.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using platform::CaptureSource;
using platform::X11ScreenCapture;
using testing_support::X11ColourWindow;

namespace {

// Replaces the whole _NET_WM_ICON property with value as 32-bit CARDINALs, so the count passed is
// elements, not bytes. The property holds, one icon after another, a width, a height and that many
// ARGB pixels.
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

// A window drawn by its client, as toolkits draw theirs: it has no background
// for the server to paint, and its client fills it with one colour a moment
// after each exposure, from a thread of its own.
class ClientDrawnWindow {
public:
    ClientDrawnWindow(int x, int y, int width, int height, std::uint32_t rgb, std::chrono::milliseconds drawDelay)
        : connection_(xcb_connect(nullptr, nullptr)), width_(width), height_(height), drawDelay_(drawDelay) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        // XCB takes the values in the order of their mask bits: background pixmap,
        // override-redirect, event mask. With no background pixmap the server leaves exposed areas
        // as they were instead of clearing them, so only the client's fill gives the window its
        // colour.
        std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1u, XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, window_, XCB_GC_FOREGROUND, &rgb);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
        // Blocks until the first fill, the answer to the exposure that mapping brings, so a test
        // starts with the window coloured on screen.
        drawer_ = std::thread([this] { run(); });
        while (draws_.load() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The thread is stopped and joined before the window and connection go, since run() uses both.
    ~ClientDrawnWindow() {
        stop_ = true;
        drawer_.join();
        xcb_destroy_window(connection_, window_);
        xcb_disconnect(connection_);
    }
    std::uint32_t id() const { return window_; }

private:
    void run() {
        while (!stop_) {
            bool exposed = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                // Masking with 0x7f drops the bit that marks events sent by other clients, so
                // those count as exposures too; several queued exposures give a single fill.
                exposed |= (event->response_type & 0x7f) == XCB_EXPOSE;
                std::free(event);
            }
            if (exposed) {
                // For this delay the window shows whatever the exposure left in it, not its
                // colour.
                std::this_thread::sleep_for(drawDelay_);
                xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_)};
                xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &all);
                // A round trip makes sure the server has painted before draws_ counts the fill.
                std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
                ++draws_;
            }
            // Waits at most 10 ms for events, so stop_ is looked at again soon after the
            // destructor sets it.
            pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&descriptor, 1, 10);
        }
    }

    xcb_connection_t* connection_;
    std::uint32_t window_ = 0;
    std::uint32_t gc_ = 0;
    int width_;
    int height_;
    std::chrono::milliseconds drawDelay_;
    std::atomic<bool> stop_{false};
    std::atomic<int> draws_{0};
    std::thread drawer_;
};

} // namespace

// Redirection gives the window a pixmap that starts as a copy of the screen,
// the window over it included: its first picture waits for the client to
// draw it.
TEST(X11WindowPictureX11Test, AWindowsFirstPictureIsWhatItsClientDrewNotWhatCoveredIt) {
    auto capture = X11ScreenCapture::connect();
    ASSERT_TRUE(capture);
    ASSERT_FALSE(capture->compositingManagerRuns());
    // The window covers screen 600..759 by 300..419 and the cover 580..679 by 280..379, so window
    // pixels 0..79 by 0..79 lie under red. Of the points checked, only (10, 10) is covered; (80,
    // 60) and (159, 119) are not.
    ClientDrawnWindow window(600, 300, 160, 120, 0x22AA44, std::chrono::milliseconds(50));
    X11ColourWindow cover({.x = 580, .y = 280, .width = 100, .height = 100, .rgb = 0xEE2222, .title = "Cover",
                           .overrideRedirect = true});

    auto shot = capture->takeScreenshot(CaptureSource::window(window.id()), {});
    ASSERT_TRUE(shot.image) << (shot.error ? shot.error->description : "");
    ASSERT_EQ(shot.image->width(), 160);
    for (auto [x, y] : {std::pair{10, 10}, std::pair{80, 60}, std::pair{159, 119}}) {
        EXPECT_EQ(shot.image->pixel(x, y), 0xFF22AA44u) << x << "," << y;
    }
}

TEST(X11WindowPictureX11Test, ACoveredWindowGivesItsOwnPixelsWithoutACompositingManager) {
    auto capture = X11ScreenCapture::connect();
    ASSERT_TRUE(capture);
    ASSERT_FALSE(capture->compositingManagerRuns());
    // The cover hides window pixels 0..79 by 0..79, so (0, 0) and (50, 50) check covered pixels
    // and (119, 89) an uncovered one.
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
    // With no _NET_WM_ICON and a class no desktop entry names, windowIcon gives neither an image
    // nor an icon name.
    EXPECT_FALSE(capture->windowIcon(window.id(), 25).image);
    EXPECT_FALSE(capture->windowIcon(window.id(), 25).iconName) << "no desktop entry names this class";

    // Two icons: 2×2 red with alpha 0x80, then 3×3 opaque green, each as width, height and its
    // pixels.
    std::vector<std::uint32_t> value = {2, 2, 0x80FF0000u, 0x80FF0000u, 0x80FF0000u, 0x80FF0000u,
                                        3, 3};
    value.insert(value.end(), 9, 0xFF00FF00u);
    setIcon(window, value);
    auto icon = capture->windowIcon(window.id(), 3);
    ASSERT_TRUE(icon.image);
    EXPECT_EQ(icon.image->width(), 3);
    EXPECT_EQ(icon.image->pixel(1, 1), 0xFF00FF00u);
    // For size 1 the 2×2 icon is one away and the 3×3 two, so the red one is picked.
    icon = capture->windowIcon(window.id(), 1);
    ASSERT_TRUE(icon.image);
    EXPECT_EQ(icon.image->pixel(0, 0), 0x80FF0000u) << "alpha kept as given";
}
