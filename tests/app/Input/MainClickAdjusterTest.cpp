/*
 * Tests MainClickAdjuster's two conversions of a click, given in bottom-left-origin points, into
 * pixels of a captured image: windowClickPosition looks the window's bounds up in the fake
 * capture's window list, and displayClickPosition uses the Display's frame. Both flip y with a
 * screen height, take the offset from the frame's top left and scale by image size over frame
 * size. The helpers set up the primary screen and a one-entry window list per case.
 */
#include "Input/MainClickAdjuster.h"
#include "support/ScopedFakeScreenCapture.h"

#include <gtest/gtest.h>

using platform::Point;
using platform::Rect;
using testing_support::ScopedFakeScreenCapture;

namespace {

// A primary screen 1000 points high at the origin.
void primaryOf(ScopedFakeScreenCapture& capture, double width = 1600, double height = 1000) {
    capture->setScreens({ScopedFakeScreenCapture::screen({0, 0, width, height}, 1, 1)});
}

// Replaces the whole window list with one entry, so each case in a loop sees only its own window.
void listWindow(ScopedFakeScreenCapture& capture, std::uint32_t id, const Rect& bounds) {
    platform::WindowListEntry entry;
    entry.number = id;
    entry.bounds = platform::WindowBoundsEntry{bounds.x, bounds.y, bounds.width, bounds.height};
    capture->setWindowList(std::vector{entry});
}

platform::ShareableWindow windowNumber(std::uint32_t id) {
    platform::ShareableWindow window;
    window.windowID = id;
    return window;
}

// First row: y flips to 1000 - 750 = 250, the offset from the window gives (400, 200), and scales
// 1600/800 and 1200/600 of 2 give (800, 400). A window at y -200 takes a click at y 1100 to -100,
// offset 100, scaled 200; a zero-sized frame yields (0, 0).
TEST(MainClickAdjusterTest, WindowClicksBecomeImagePixels) {
    struct Case {
        const char* what;
        Rect bounds;
        Point click;
        double imageWidth, imageHeight;
        Point expected;
    } cases[] = {
        {"inside the primary screen", {100, 50, 800, 600}, {500, 750}, 1600, 1200, {800, 400}},
        {"at the window's top left", {100, 50, 800, 600}, {100, 950}, 1600, 1200, {0, 0}},
        {"window reaching above the primary", {100, -200, 800, 600}, {500, 1100}, 1600, 1200, {800, 200}},
        {"window wholly below the primary", {0, 1200, 400, 300}, {200, -400}, 400, 300, {200, 200}},
        {"tall window reaching above and below", {0, -200, 400, 1600}, {50, -300}, 400, 1600, {50, 1500}},
        {"zero width", {100, 50, 0, 600}, {100, 950}, 1600, 1200, {0, 0}},
        {"zero height", {100, 50, 800, 0}, {100, 950}, 1600, 1200, {0, 0}},
    };
    ScopedFakeScreenCapture capture;
    primaryOf(capture);
    MainClickAdjuster adjuster;
    for (const auto& c : cases) {
        listWindow(capture, 7, c.bounds);
        EXPECT_EQ(adjuster.windowClickPosition(windowNumber(7), c.click, c.imageWidth, c.imageHeight), c.expected) << c.what;
    }
}

// The stdout trace is checked as part of the behaviour: five lines for an ordinary click, a tPoint
// line for a click whose y exceeds the primary's height, and nothing for an unlisted window.
TEST(MainClickAdjusterTest, WindowConversionPrintsItsSteps) {
    ScopedFakeScreenCapture capture;
    primaryOf(capture);
    listWindow(capture, 7, {100, 50, 800, 600});
    MainClickAdjuster adjuster;

    testing::internal::CaptureStdout();
    adjuster.windowClickPosition(windowNumber(7), {500, 750}, 1600, 1200);
    std::string inside = testing::internal::GetCapturedStdout();
    EXPECT_EQ(inside,
              "🧮 windowRect (100.0, 50.0, 800.0, 600.0)\n"
              "🧮 click location (500.0, 750.0)\n"
              "🧮 xScale 2.0\n"
              "🧮 yScale 2.0\n"
              "🧮 convertedPointBaseOnTopLeft (800.0, 400.0)\n");

    testing::internal::CaptureStdout();
    adjuster.windowClickPosition(windowNumber(7), {500, 1100}, 1600, 1200);
    std::string outside = testing::internal::GetCapturedStdout();
    EXPECT_NE(outside.find("🧮 tPoint (800.0, 300.0) "), std::string::npos) << outside;

    // A window that is no longer listed gives (0, 0) and prints nothing.
    testing::internal::CaptureStdout();
    EXPECT_EQ(adjuster.windowClickPosition(windowNumber(8), {500, 750}, 1600, 1200), (Point{0, 0}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // No primary screen: (0, 0).
    capture->setScreens({});
    // With no screens at all there is no height to flip by, and the result is (0, 0).
    EXPECT_EQ(adjuster.windowClickPosition(windowNumber(7), {500, 750}, 1600, 1200), (Point{0, 0}));
}

// An entry with no number, and one whose number is 7 plus 2^32 (not cut down to 7), are passed
// over for the later entry 7; an 800x600 image over 800x600 bounds scales by 1, giving (400, 200).
TEST(MainClickAdjusterTest, WindowEntriesWithoutUsableNumberOrBoundsAreSkipped) {
    ScopedFakeScreenCapture capture;
    primaryOf(capture);
    platform::WindowListEntry noNumber, wrapped, good;
    noNumber.bounds = platform::WindowBoundsEntry{0, 0, 10, 10};
    wrapped.number = std::int64_t(7) + (std::int64_t(1) << 32);  // not a 32-bit window number
    wrapped.bounds = platform::WindowBoundsEntry{0, 0, 10, 10};
    good.number = 7;
    good.bounds = platform::WindowBoundsEntry{100, 50, 800, 600};
    capture->setWindowList(std::vector{noNumber, wrapped, good});
    MainClickAdjuster adjuster;
    EXPECT_EQ(adjuster.windowClickPosition(windowNumber(7), {500, 750}, 800, 600), (Point{400, 200}));

    // Bounds lacking a height make the entry unusable, so the lookup yields (0, 0).
    good.bounds->height.reset();
    capture->setWindowList(std::vector{good});
    EXPECT_EQ(adjuster.windowClickPosition(windowNumber(7), {500, 750}, 800, 600), (Point{0, 0}));
}

// The origin display flips by its own height: (720, 900) on a 900-high frame becomes y 0, doubled
// to (1440, 0). Others flip by the primary's 1000 and subtract the frame's y: on frame y -300 the
// click (-800, 1100) goes to -100, then 200, doubled to 400; on frame y 1200 a click at y -300
// goes to 1300, then 100, doubled to 200.
TEST(MainClickAdjusterTest, DisplayClicksBecomeImagePixels) {
    struct Case {
        const char* what;
        Rect frame;  // window-server space
        bool isOrigin;
        Point click;
        double imageWidth, imageHeight;
        Point expected;
    } cases[] = {
        {"origin display, top edge", {0, 0, 1440, 900}, true, {720, 900}, 2880, 1800, {1440, 0}},
        {"origin display, bottom left", {0, 0, 1440, 900}, true, {0, 0}, 2880, 1800, {0, 1800}},
        {"display above and left", {-1600, -300, 1600, 900}, false, {-800, 1100}, 3200, 1800, {1600, 400}},
        {"display directly below, top edge", {0, 1000, 1600, 900}, false, {800, 0}, 3200, 1800, {1600, 0}},
        {"display lower still", {0, 1200, 1600, 900}, false, {800, -300}, 3200, 1800, {1600, 200}},
        {"display beside, level", {1600, 0, 1280, 1024}, false, {1600, 1000}, 1280, 1024, {0, 0}},
        {"tall portrait display, click above the primary", {-1080, -500, 1080, 1920}, false, {-540, 1200}, 1080, 1920, {540, 300}},
        {"tall portrait display, click below the primary", {-1080, -500, 1080, 1920}, false, {-540, -200}, 1080, 1920, {540, 1700}},
        {"zero width", {0, 0, 0, 900}, false, {0, 0}, 2880, 1800, {0, 0}},
        {"zero height", {0, 0, 1440, 0}, true, {0, 0}, 2880, 1800, {0, 0}},
    };
    ScopedFakeScreenCapture capture;
    primaryOf(capture);
    MainClickAdjuster adjuster;
    for (const auto& c : cases) {
        Display display(platform::ShareableDisplay{9, int(c.frame.width), int(c.frame.height), c.frame}, {});
        display.isOriginScreen = c.isOrigin;
        EXPECT_EQ(adjuster.displayClickPosition(display, c.click, c.imageWidth, c.imageHeight), c.expected) << c.what;
    }
}

// With only a screen at x 10 there is no primary, so the origin rule applies though isOriginScreen
// is false: y 450 flips against the display's own 900 to 450, and doubling gives (1600, 900); the
// frame's y 1200 plays no part.
TEST(MainClickAdjusterTest, DisplayWithoutPrimaryScreenUsesTheOriginRule) {
    ScopedFakeScreenCapture capture;
    capture->setScreens({ScopedFakeScreenCapture::screen({10, 0, 100, 100}, 1, 1)});
    Display display(platform::ShareableDisplay{9, 1600, 900, {0, 1200, 1600, 900}}, {});
    display.isOriginScreen = false;
    EXPECT_EQ(MainClickAdjuster().displayClickPosition(display, {800, 450}, 3200, 1800), (Point{1600, 900}));
}

} // namespace
