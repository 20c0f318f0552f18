/*
 * Drives X11ScreenCapture against a test X server: listing displays and windows, capturing
 * displays, regions and windows, and the errors for sources that are not there. The fixture's
 * cases run twice, with the capture connected normally and with QUORVANE_NO_SHM set while it
 * connects. Other tests start Openbox, stand in for a compositing manager on a second connection,
 * or start a dummy Xorg to lay out two monitors and change the desktop's dpi. They check that
 * frames, scales and picture sizes follow.
 */
#include "platform/ScreenCapture/X11ScreenCapture.h"
#include "support/X11TestDesktop.h"

#include <gtest/gtest.h>

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <future>
#include <thread>
#include <unistd.h>

using platform::CaptureSource;
using platform::Image;
using platform::Rect;
using platform::ScreenshotConfiguration;
using platform::X11ScreenCapture;
using testing_support::X11ColourWindow;

namespace {

constexpr std::uint32_t colour = 0x3366CC;
constexpr std::uint32_t opaque = 0xFF000000u | colour;

// Gives a pointer into content.windows for the entry with that id, or nullptr; it stays valid only
// while content does.
const platform::ShareableWindow* findWindow(const platform::ShareableContent& content, std::uint32_t id) {
    for (const auto& window : content.windows) {
        if (window.windowID == id) {
            return &window;
        }
    }
    return nullptr;
}

// Every pixel of the image inside the rectangle has the colour.
::testing::AssertionResult allPixels(const Image& image, const Rect& area, std::uint32_t argb) {
    // Walks the half-open rectangle, up to but not including maxX and maxY, and fails at the first
    // differing pixel, giving its value in hex.
    for (int y = int(area.y); y < int(area.maxY()); ++y) {
        for (int x = int(area.x); x < int(area.maxX()); ++x) {
            if (image.pixel(x, y) != argb) {
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex << image.pixel(x, y);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Uses the callback form of captureImage and waits at most 10 seconds for the answer. The callback
// must run on a thread other than the caller's. answeredOn is written before set_value, so reading
// it after the future is ready sees that write.
platform::ScreenshotAnswer captureAsync(X11ScreenCapture& capture, CaptureSource source, ScreenshotConfiguration config) {
    std::promise<platform::ScreenshotAnswer> answered;
    auto caller = std::this_thread::get_id();
    std::thread::id answeredOn;
    capture.captureImage(source, config, [&](platform::ScreenshotAnswer answer) {
        answeredOn = std::this_thread::get_id();
        answered.set_value(std::move(answer));
    });
    auto future = answered.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto answer = future.get();
    EXPECT_NE(answeredOn, caller);
    return answer;
}

class ScreenCaptureX11Test : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // QUORVANE_NO_SHM is set only while connect runs and removed straight after, so the
        // setting cannot leak into later tests.
        if (GetParam()) {
            ::setenv("QUORVANE_NO_SHM", "1", 1);
        }
        capture = X11ScreenCapture::connect();
        ::unsetenv("QUORVANE_NO_SHM");
        ASSERT_NE(capture, nullptr);
    }
    std::shared_ptr<X11ScreenCapture> capture;
};

TEST_P(ScreenCaptureX11Test, ListsAndCapturesAWindowWithoutWindowManager) {
    ASSERT_FALSE(capture->windowManagerRuns());
    X11ColourWindow window({.x = 100, .y = 150, .width = 200, .height = 120, .rgb = colour});

    // With no window manager nothing moves the window, so it is listed at the place and size it
    // was created with.
    auto answer = capture->shareableContent(false, true);
    ASSERT_TRUE(answer.content);
    ASSERT_EQ(answer.content->displays.size(), 1u);
    EXPECT_EQ(answer.content->displays[0].frame, (Rect{0, 0, 1920, 1080}));
    const auto* listed = findWindow(*answer.content, window.id());
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->frame, (Rect{100, 150, 200, 120}));
    ASSERT_TRUE(listed->owningApplication);
    EXPECT_EQ(listed->owningApplication->processID, ::getpid());
    EXPECT_EQ(listed->owningApplication->bundleIdentifier, "QuorvaneTest");
    EXPECT_EQ(listed->title, "Colour Window");
    EXPECT_EQ(listed->windowLayer, 0);
    EXPECT_TRUE(listed->isOnScreen);
    // The window was created last, so it heads the list.
    EXPECT_EQ(answer.content->windows.front().windowID, window.id()) << "the newest window is in front";

    auto entries = capture->windowList(platform::windowListOnScreenOnly | platform::windowListExcludeDesktopElements);
    ASSERT_TRUE(entries);
    auto entry = std::find_if(entries->begin(), entries->end(), [&](const auto& e) { return e.number == window.id(); });
    ASSERT_NE(entry, entries->end());
    EXPECT_EQ(entry->ownerPID, ::getpid());
    EXPECT_EQ(entry->ownerName, "QuorvaneTest");
    EXPECT_EQ(entry->bounds, (platform::WindowBoundsEntry{100, 150, 200, 120}));

    auto shot = captureAsync(*capture, CaptureSource::window(window.id()), {});
    ASSERT_TRUE(shot.image) << (shot.error ? shot.error->description : "");
    EXPECT_EQ(shot.image->width(), 200);
    EXPECT_EQ(shot.image->height(), 120);
    EXPECT_TRUE(allPixels(*shot.image, {0, 0, 200, 120}, opaque));

    // Asked for twice the size, every pixel becomes a 2×2 block.
    auto doubled = capture->takeScreenshot(CaptureSource::window(window.id()), {.width = 400, .height = 240, .sourceRect = {}});
    ASSERT_TRUE(doubled.image);
    EXPECT_EQ(doubled.image->width(), 400);
    EXPECT_TRUE(allPixels(*doubled.image, {0, 0, 400, 240}, opaque));
}

TEST_P(ScreenCaptureX11Test, RegionScreenshotCropsExactly) {
    // The window covers screen pixels 300..363 by 200..247: (363, 247) is its last pixel and (364,
    // 247) the first to its right.
    X11ColourWindow window({.x = 300, .y = 200, .width = 64, .height = 48, .rgb = colour});
    auto displayID = capture->monitors().front().displayID;

    auto whole = captureAsync(*capture, CaptureSource::display(displayID), {});
    ASSERT_TRUE(whole.image);
    EXPECT_EQ(whole.image->width(), 1920);
    EXPECT_EQ(whole.image->height(), 1080);
    EXPECT_EQ(whole.image->pixel(300, 200), opaque);
    EXPECT_EQ(whole.image->pixel(363, 247), opaque);
    EXPECT_NE(whole.image->pixel(364, 247), opaque);

    // A 10-pixel margin round the window: the region is 64 + 20 by 48 + 20 from (290, 190), so the
    // window fills its 10..73 by 10..57. (9, 10) lies just left of that and (74, 57) just right.
    ScreenshotConfiguration region{.width = 84, .height = 68, .sourceRect = Rect{290, 190, 84, 68}};
    auto part = captureAsync(*capture, CaptureSource::display(displayID), region);
    ASSERT_TRUE(part.image);
    ASSERT_EQ(part.image->width(), 84);
    ASSERT_EQ(part.image->height(), 68);
    // Matching the same area cut from the whole display shows the region adds no offset or
    // scaling.
    EXPECT_TRUE(part.image->samePixels(whole.image->cropped(290, 190, 84, 68)));
    EXPECT_TRUE(allPixels(*part.image, {10, 10, 64, 48}, opaque));
    EXPECT_NE(part.image->pixel(9, 10), opaque);
    EXPECT_NE(part.image->pixel(74, 57), opaque);
}

TEST_P(ScreenCaptureX11Test, MissingSourcesAnswerWithAnError) {
    // An id no monitor has gives noSuchDisplay; a window id that does not exist gives an error
    // whose code is not checked.
    auto noDisplay = captureAsync(*capture, CaptureSource::display(0xDEAD), {});
    EXPECT_FALSE(noDisplay.image);
    ASSERT_TRUE(noDisplay.error);
    EXPECT_EQ(noDisplay.error->code, platform::ScreenCaptureErrorCode::noSuchDisplay);

    auto noWindow = captureAsync(*capture, CaptureSource::window(0x7FFFFF), {});
    EXPECT_FALSE(noWindow.image);
    EXPECT_TRUE(noWindow.error);

    auto displayID = capture->monitors().front().displayID;
    // A source rectangle wholly outside the 1920×1080 display gives an error, not an empty image.
    auto outside = capture->takeScreenshot(CaptureSource::display(displayID), {.sourceRect = Rect{5000, 5000, 10, 10}});
    EXPECT_FALSE(outside.image);
    EXPECT_TRUE(outside.error);
}

// Instances are named after how pixels are read: false leaves shared memory on, true turns it off.
INSTANTIATE_TEST_SUITE_P(SharedMemoryAndPlain, ScreenCaptureX11Test, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PlainGetImage" : "SharedMemory"; });

TEST(ScreenCaptureOpenboxX11Test, ListsClientsFromTheStackingListUnderAWindowManager) {
    testing_support::ScopedOpenbox openbox;
    ASSERT_TRUE(openbox.running());
    auto capture = X11ScreenCapture::connect();
    ASSERT_TRUE(capture->windowManagerRuns());
    X11ColourWindow back({.x = 100, .y = 100, .width = 220, .height = 140, .rgb = 0x118811, .title = "Back"});
    X11ColourWindow front({.x = 500, .y = 300, .width = 200, .height = 120, .rgb = colour, .title = "Front"});

    auto answer = capture->shareableContent(true, true);
    ASSERT_TRUE(answer.content);
    const auto* listedFront = findWindow(*answer.content, front.id());
    const auto* listedBack = findWindow(*answer.content, back.id());
    ASSERT_NE(listedFront, nullptr);
    ASSERT_NE(listedBack, nullptr);
    // Front was created later, so its index in content.windows must be lower than Back's.
    EXPECT_LT(listedFront - answer.content->windows.data(), listedBack - answer.content->windows.data());
    // The client area, not the frame with its decorations.
    EXPECT_EQ(listedFront->frame.size(), (platform::Size{200, 120}));
    EXPECT_EQ(listedFront->owningApplication->bundleIdentifier, "QuorvaneTest");

    auto shot = capture->takeScreenshot(CaptureSource::window(front.id()), {});
    ASSERT_TRUE(shot.image);
    EXPECT_TRUE(allPixels(*shot.image, {0, 0, 200, 120}, opaque));

    // The listed frame is where the window is on the display.
    auto displayID = capture->monitors().front().displayID;
    // The region at the listed frame is exactly the window, so the frame is in display coordinates
    // of the client area.
    auto region = capture->takeScreenshot(CaptureSource::display(displayID), {.sourceRect = listedFront->frame});
    ASSERT_TRUE(region.image);
    EXPECT_TRUE(allPixels(*region.image, {0, 0, 200, 120}, opaque));
}

TEST(ScreenCaptureCompositeX11Test, ReadsACoveredWindowFromItsCompositePixmap) {
    X11ColourWindow window({.x = 400, .y = 400, .width = 120, .height = 90, .rgb = colour});
    X11ColourWindow cover({.x = 380, .y = 380, .width = 100, .height = 100, .rgb = 0xEE2222, .title = "Cover",
                           .overrideRedirect = true});

    // Stand in for a compositing manager: redirect every top-level window and
    // own the screen's composite selection.
    xcb_connection_t* manager = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(manager)).data;
    const char* name = "_NET_WM_CM_S0";
    // 13 is the length of _NET_WM_CM_S0, the selection whose owner marks a running compositing
    // manager on screen 0.
    auto* atom = xcb_intern_atom_reply(manager, xcb_intern_atom(manager, 0, 13, name), nullptr);
    xcb_window_t owner = xcb_generate_id(manager);
    xcb_create_window(manager, 0, owner, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                      nullptr);
    xcb_set_selection_owner(manager, owner, atom->atom, XCB_CURRENT_TIME);
    // Automatic redirection keeps each top-level window's contents in its own pixmap while the
    // server still draws the screen.
    xcb_composite_redirect_subwindows(manager, screen->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    // A round trip so the selection and redirection are in place before the capture connects and
    // looks for a compositing manager.
    std::free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));
    std::free(atom);

    auto capture = X11ScreenCapture::connect();
    ASSERT_TRUE(capture->compositingManagerRuns());
    auto shot = capture->takeScreenshot(CaptureSource::window(window.id()), {});
    ASSERT_TRUE(shot.image);
    EXPECT_TRUE(allPixels(*shot.image, {0, 0, 120, 90}, opaque)) << "the covering window is not in the picture";

    // Disconnecting gives up the selection, so later tests see no compositing manager.
    xcb_disconnect(manager);
}

TEST(ScreenCaptureMonitorsX11Test, ListsTwoMonitorsAndTheDesktopScale) {
    testing_support::ScopedDummyXorg xorg(3200, 1200);
    if (!xorg.running()) {
        GTEST_SKIP() << "no Xorg with the dummy driver here";
    }
    ASSERT_TRUE(xorg.run("xrandr --fb 3200x1200"));
    // LEFT is 1920×1080 at the origin and RIGHT 1280×1024 at x 1920, both with their tops at y 0;
    // the figures after the slashes are sizes in millimetres, in xrandr's syntax.
    ASSERT_TRUE(xorg.run("xrandr --setmonitor LEFT 1920/508x1080/286+0+0 DUMMY0"));
    ASSERT_TRUE(xorg.run("xrandr --setmonitor RIGHT 1280/339x1024/271+1920+0 none"));
    auto capture = X11ScreenCapture::connect(xorg.display());
    ASSERT_NE(capture, nullptr);

    auto screens = capture->screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].localizedName, "LEFT");
    // screens() counts y upward from the bottom of the first screen. RIGHT's top at 1080 matches
    // LEFT's, so its bottom sits at 1080 − 1024 = 56.
    EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(screens[1].localizedName, "RIGHT");
    EXPECT_EQ(screens[1].frame, (Rect{1920, 56, 1280, 1024}));  // top edges aligned
    EXPECT_EQ(screens[0].backingScaleFactor, 1.0);
    ASSERT_TRUE(screens[0].deviceDescription.screenNumber);
    EXPECT_NE(screens[0].deviceDescription.screenNumber, screens[1].deviceDescription.screenNumber);

    auto content = capture->shareableContent(false, false);
    ASSERT_TRUE(content.content);
    ASSERT_EQ(content.content->displays.size(), 2u);
    // shareableContent keeps X's top-down coordinates, so RIGHT is at y 0 there, and its display
    // id equals the screen number.
    EXPECT_EQ(content.content->displays[1].frame, (Rect{1920, 0, 1280, 1024}));
    EXPECT_EQ(int64_t(content.content->displays[1].displayID), screens[1].deviceDescription.screenNumber);
    auto right = capture->takeScreenshot(CaptureSource::display(content.content->displays[1].displayID), {});
    ASSERT_TRUE(right.image);
    EXPECT_EQ(right.image->width(), 1280);
    EXPECT_EQ(right.image->height(), 1024);

    // A desktop at 192 dpi has two pixels per point.
    ASSERT_TRUE(xorg.run("sh -c 'echo Xft.dpi: 192 | xrdb -merge'"));
    // At 192 dpi the frames in screens() are in points, half the pixels: 1920×1080 becomes 960×540
    // and RIGHT's 56 becomes 28.
    screens = capture->screens();
    EXPECT_EQ(screens[0].backingScaleFactor, 2.0);
    EXPECT_EQ(screens[0].frame, (Rect{0, 0, 960, 540}));
    EXPECT_EQ(screens[1].frame, (Rect{960, 28, 640, 512}));
    auto half = capture->shareableContent(false, false);
    EXPECT_EQ(half.content->displays[1].width, 640);
    // The source rectangle is in points too, so 100×50 points come back as 200×100 pixels.
    auto region = capture->takeScreenshot(CaptureSource::display(half.content->displays[1].displayID),
                                          {.sourceRect = Rect{10, 10, 100, 50}});
    ASSERT_TRUE(region.image);
    EXPECT_EQ(region.image->width(), 200);
    EXPECT_EQ(region.image->height(), 100);
}

// Screens change while the application runs (a monitor plugged in, a mode
// changed): what lies on the new area is captured whole, not clipped to the
// root's size at connection time.
TEST(ScreenCaptureMonitorsX11Test, AnAreaAddedAfterConnectingIsCapturedWhole) {
    testing_support::ScopedDummyXorg xorg(3200, 1200);
    if (!xorg.running()) {
        GTEST_SKIP() << "no Xorg with the dummy driver here";
    }
    // The capture connects while the desktop is 1920×1080; only afterwards is it grown to
    // 3200×1200 with a monitor at x 1920.
    ASSERT_TRUE(xorg.run("xrandr --output DUMMY0 --mode 1920x1080 --fb 1920x1080"));
    auto capture = X11ScreenCapture::connect(xorg.display());
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(xorg.run("xrandr --fb 3200x1200"));
    ASSERT_TRUE(xorg.run("xrandr --setmonitor LEFT 1920/508x1080/286+0+0 DUMMY0"));
    ASSERT_TRUE(xorg.run("xrandr --setmonitor RIGHT 1280/339x1024/271+1920+0 none"));

    auto content = capture->shareableContent(false, false);
    ASSERT_TRUE(content.content);
    ASSERT_EQ(content.content->displays.size(), 2u);
    // All of RIGHT lies beyond the width the root had at connection, so a full 1280×1024 picture
    // shows it was not clipped to that width.
    auto right = capture->takeScreenshot(CaptureSource::display(content.content->displays[1].displayID), {});
    ASSERT_TRUE(right.image) << (right.error ? right.error->description : "");
    EXPECT_EQ(right.image->width(), 1280);
    EXPECT_EQ(right.image->height(), 1024);
}

} // namespace
