/*
 * Shows that CoordinateSpaceCache calls its source once and keeps serving that answer after the
 * source would answer differently, asking again only after invalidate().
 */
#include "platform/ScreenCapture/CoordinateSpaceCache.h"

#include <gtest/gtest.h>

TEST(CoordinateSpaceCacheTest, AsksTheSourceOnceUntilTheScreensChange) {
    int asked = 0;
    double height = 800;
    platform::CoordinateSpaceCache cache([&] {
        ++asked;
        return platform::CoordinateSpace(platform::Rect{0, 0, 1280, height}, 1.0);
    });
    EXPECT_EQ(cache.get().appKitFromRoot(platform::Point{10, 0}), (platform::Point{10, 800}));
    EXPECT_EQ(cache.get().appKitFromRoot(platform::Point{10, 0}), (platform::Point{10, 800}));
    EXPECT_EQ(asked, 1);

    // Changing the height alone leaves the cached 800 in use. The flip y = height − 0 gives 1024
    // only once invalidate() forces a new call.
    height = 1024;
    EXPECT_EQ(cache.get().appKitFromRoot(platform::Point{10, 0}), (platform::Point{10, 800}));
    cache.invalidate();
    EXPECT_EQ(cache.get().appKitFromRoot(platform::Point{10, 0}), (platform::Point{10, 1024}));
    EXPECT_EQ(asked, 2);
}
