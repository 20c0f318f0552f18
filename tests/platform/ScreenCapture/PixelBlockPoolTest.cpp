/*
 * Checks that a pool limited to two blocks refuses a third take while both are held, hands out the
 * same block again once its holder resets it, and zeroes a block handed out at a new size.
 */
#include "platform/ScreenCapture/PixelBlockPool.h"

#include <gtest/gtest.h>

TEST(PixelBlockPoolTest, HandsOutAtMostItsLimitAndReusesABlockOnceLetGo) {
    platform::PixelBlockPool pool(2);
    auto a = pool.take(16);
    auto b = pool.take(16);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_FALSE(pool.take(16)) << "both blocks are held";

    a->bytes[0] = 7;
    auto* reused = a.get();
    a.reset();
    auto again = pool.take(16);
    EXPECT_EQ(again.get(), reused);
    again.reset();
    auto grown = pool.take(32);
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->bytes.size(), 32u);
    EXPECT_EQ(grown->bytes[0], 0) << "a resized block starts out black";
}
