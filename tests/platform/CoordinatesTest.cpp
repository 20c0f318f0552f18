/*
 * Tests conversion between X root pixels, server points and AppKit points, plus geometry text
 * formatting and Image cropping and copying. Server points are root pixels less the primary
 * monitor's origin, divided by the scale, with y growing downward. AppKit points flip y around the
 * primary height in points, which converts back exactly.
 */
#include "platform/Geometry/Geometry.h"
#include "platform/Imaging/Image.h"
#include "platform/ScreenCapture/Coordinates.h"

#include <gtest/gtest.h>

using platform::CoordinateSpace;
using platform::Point;
using platform::Rect;

namespace {

TEST(CoordinateSpaceTest, ConvertsRootPixelsIntoBothPointSpaces) {
    // Primary monitor 2880×1800 pixels at root (1280, 100), scale 2: 1440×900 points.
    CoordinateSpace space({1280, 100, 2880, 1800}, 2.0);
    // Worked row: root (0, 0) less the origin (1280, 100) is (−1280, −100). Halving gives server
    // (−640, −50), and AppKit y is 900 − (−50) = 950.
    struct Case {
        Point root;
        Point server;
        Point appKit;
    } cases[] = {
        {{1280, 100}, {0, 0}, {0, 900}},           // primary top left
        {{4160, 1900}, {1440, 900}, {1440, 0}},    // primary bottom right
        {{0, 0}, {-640, -50}, {-640, 950}},        // left of and above the primary
        {{1280 + 200, 100 + 3600}, {100, 1800}, {100, -900}},  // below it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(space.serverFromRoot(c.root), c.server);
        EXPECT_EQ(space.appKitFromRoot(c.root), c.appKit);
        EXPECT_EQ(space.rootFromServer(c.server), c.root);
        EXPECT_EQ(space.rootFromAppKit(c.appKit), c.root);
    }
    EXPECT_DOUBLE_EQ(space.primaryHeight(), 900);
}

TEST(CoordinateSpaceTest, RectanglesFlipAroundThePrimaryHeight) {
    CoordinateSpace space({0, 0, 1000, 1000}, 1.0);
    Rect server{100, 50, 800, 600};
    Rect appKit = space.appKitFromServer(server);
    // A rectangle flips around its bottom edge: 1000 − (50 + 600) = 350.
    EXPECT_EQ(appKit, (Rect{100, 350, 800, 600}));
    EXPECT_EQ(space.serverFromAppKit(appKit), server);
    // At origin zero and scale 1, root and server rectangles coincide, negative coordinates
    // included.
    EXPECT_EQ(space.serverFromRoot(Rect{-1600, -300, 1600, 900}), (Rect{-1600, -300, 1600, 900}));
}

TEST(GeometryTest, DescribesValuesInTheStandardTextForm) {
    EXPECT_EQ(platform::describe(Point{500, 750}), "(500.0, 750.0)");
    EXPECT_EQ(platform::describe(Rect{100, -50.5, 800, 600}), "(100.0, -50.5, 800.0, 600.0)");
    EXPECT_EQ(platform::describe(2.0 / 3.0), "0.6666666666666666");
    // contains counts the left edge as inside and the right edge (x = 10 for width 10) as outside.
    EXPECT_FALSE((Rect{0, 0, 10, 10}).contains({10, 5}));
    EXPECT_TRUE((Rect{0, 0, 10, 10}).contains({0, 9.5}));
}

TEST(ImageTest, CropSharesPixelsAndCopyPacksThem) {
    platform::Image image(4, 3);
    image.setPixel(2, 1, 0xFF112233u);
    // Cropping clamps to the image: starting at (1, 1) of a 4×3 image leaves 3×2. The view keeps
    // the parent's stride, so the crop's pixel (1, 0) is the source's (2, 1).
    platform::Image part = image.cropped(1, 1, 10, 10);
    ASSERT_EQ(part.width(), 3);
    ASSERT_EQ(part.height(), 2);
    EXPECT_EQ(part.pixel(1, 0), 0xFF112233u);
    EXPECT_EQ(part.stride(), image.stride());
    platform::Image packed = part.copy();
    // copy packs the rows tightly: 3 pixels of 32 bits make a 12-byte stride, with the pixels
    // unchanged.
    EXPECT_EQ(packed.stride(), 12u);
    EXPECT_TRUE(packed.samePixels(part));
    // A crop that starts past the right edge gives a null image.
    EXPECT_TRUE(image.cropped(5, 0, 2, 2).isNull());
}

} // namespace
