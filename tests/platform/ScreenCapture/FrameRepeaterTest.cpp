/*
 * Tests FrameRepeater::next, which decides on each tick from the damage, the captured area and the
 * time whether to call the grab function. It returns either a new frame or one whose repeatedFrame
 * points to the last new picture. frameOf builds frames whose rows can be told apart. Ticks feeds
 * a single repeater with an 8x6 area at (100, 200) and counts the grabs. The cases cover damage
 * outside and inside the area, the once-a-second check, no damage information, a failed grab, and
 * a moved or scaled area.
 */
#include "platform/ScreenCapture/FrameRepeater.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

using namespace std::chrono_literals;
using platform::FrameRepeater;
using platform::PixelBuffer;
using platform::PixelRect;

namespace {

using Time = FrameRepeater::Clock::time_point;

// A frame of the given size whose every byte is `value`, except that the
// rows `changedRows` hold `value + 1`.
std::shared_ptr<const PixelBuffer> frameOf(int width, int height, std::uint8_t value,
                                           std::initializer_list<int> changedRows = {}) {
    auto frame = PixelBuffer::allocate(width, height);
    // The first fill covers bytesPerRow times height, padding included, while changed rows alter
    // only width times four bytes, so row padding never differs between frames.
    std::memset(frame->mutableData(), value, static_cast<std::size_t>(frame->bytesPerRow()) * height);
    for (int row : changedRows) {
        std::memset(frame->mutableData() + static_cast<std::size_t>(row) * frame->bytesPerRow(), value + 1,
                    static_cast<std::size_t>(width) * 4);
    }
    return frame;
}

// Feeds a repeater tick by tick: each tick says what the screen would give
// if grabbed, and notes whether it was grabbed.
struct Ticks {
    Time start{};
    FrameRepeater repeater{start};
    // The area is 8x6, the size of the frames from frameOf(8, 6, ...), so those frames map onto it
    // one to one, with one frame row per area row.
    PixelRect area{100, 200, 8, 6};
    int grabs = 0;

    std::shared_ptr<const PixelBuffer> tick(std::optional<PixelRect> damage, std::shared_ptr<const PixelBuffer> screen,
                                            std::chrono::milliseconds at) {
        // grabs counts only the calls that next actually makes to the grab function.
        return repeater.next(damage, area, start + at, [&] {
            ++grabs;
            return screen;
        });
    }
};

// An empty rectangle means damage information arrived and nothing was drawn, unlike std::nullopt,
// which leaves the repeater with no damage information at all.
const std::optional<PixelRect> nothingDrawn = PixelRect{};

} // namespace

TEST(FrameRepeaterTest, RepeatsTheLastPictureWithoutGrabbingWhileNothingIsDrawnInTheArea) {
    Ticks ticks;
    auto first = ticks.tick(nothingDrawn, frameOf(8, 6, 1), 0ms);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->repeatedFrame()) << "the first tick has a picture of its own";

    auto still = ticks.tick(nothingDrawn, frameOf(8, 6, 9), 33ms);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->repeatedFrame(), first);
    // The rectangle ends at x 50, well before the area starts at x 100, so it does not touch the
    // area.
    auto elsewhere = ticks.tick(PixelRect{0, 0, 50, 50}, frameOf(8, 6, 9), 66ms);
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->repeatedFrame(), first) << "drawing outside the area changes nothing";
    EXPECT_EQ(ticks.grabs, 1);
}

TEST(FrameRepeaterTest, DrawingInTheAreaGrabsAndOnlyADifferentPictureIsNew) {
    Ticks ticks;
    auto first = ticks.tick(nothingDrawn, frameOf(8, 6, 1), 0ms);
    // y 203 is row 3 of the area (203 - 200), across its full width of 8.
    PixelRect row3{100, 203, 8, 1};

    // Damage inside the area forces a grab, but the pixels match the last picture, so the result
    // is a repeat.
    auto same = ticks.tick(row3, frameOf(8, 6, 1), 33ms);
    EXPECT_EQ(ticks.grabs, 2);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->repeatedFrame(), first) << "drawn over with the same pixels";

    auto changed = ticks.tick(row3, frameOf(8, 6, 1, {3}), 66ms);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(changed->repeatedFrame());

    // At 1:1 only the damaged rows are compared: a change the damage does not
    // cover is left for the once-a-second check.
    auto outsideDamage = ticks.tick(row3, frameOf(8, 6, 1, {0, 3}), 99ms);
    ASSERT_TRUE(outsideDamage);
    EXPECT_EQ(outsideDamage->repeatedFrame(), changed);
}

TEST(FrameRepeaterTest, AStillAreaIsGrabbedAndComparedOnceASecond) {
    Ticks ticks;
    auto first = ticks.tick(nothingDrawn, frameOf(8, 6, 1), 0ms);
    // At 999ms less than a second has passed since the grab at 0, so nothing is grabbed even
    // though the screen now differs.
    ticks.tick(nothingDrawn, frameOf(8, 6, 2), 999ms);
    EXPECT_EQ(ticks.grabs, 1);

    auto checked = ticks.tick(nothingDrawn, frameOf(8, 6, 1), 1000ms);
    EXPECT_EQ(ticks.grabs, 2);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->repeatedFrame(), first) << "unchanged after all";

    ticks.tick(nothingDrawn, frameOf(8, 6, 2), 1999ms);
    EXPECT_EQ(ticks.grabs, 2) << "the next check is a second after the last grab";
    // At 2000ms a second has passed since the grab at 1000ms, and the grabbed frame differs from
    // the first one, so it is new.
    auto drawnUntold = ticks.tick(nothingDrawn, frameOf(8, 6, 2), 2000ms);
    ASSERT_TRUE(drawnUntold);
    EXPECT_FALSE(drawnUntold->repeatedFrame());
}

TEST(FrameRepeaterTest, WithoutDamageNewsEveryTickGrabsAndComparesTheWholeFrame) {
    Ticks ticks;
    auto first = ticks.tick(std::nullopt, frameOf(8, 6, 1), 0ms);
    auto same = ticks.tick(std::nullopt, frameOf(8, 6, 1), 33ms);
    auto changed = ticks.tick(std::nullopt, frameOf(8, 6, 1, {5}), 66ms);
    EXPECT_EQ(ticks.grabs, 3);
    ASSERT_TRUE(same && changed);
    EXPECT_EQ(same->repeatedFrame(), first);
    EXPECT_FALSE(changed->repeatedFrame());
}

TEST(FrameRepeaterTest, AFailedGrabGivesNoFrameAndTheNextTickGrabsAgain) {
    Ticks ticks;
    ticks.tick(nothingDrawn, frameOf(8, 6, 1), 0ms);
    // The damage forces a grab, and the grab function returns nullptr, so the tick yields no
    // frame.
    EXPECT_FALSE(ticks.tick(PixelRect{100, 200, 1, 1}, nullptr, 33ms));

    // Row 4 lies outside the failed tick's one-pixel damage at row 0, so this change is found only
    // because the whole frame is compared.
    auto after = ticks.tick(nothingDrawn, frameOf(8, 6, 1, {4}), 66ms);
    EXPECT_EQ(ticks.grabs, 3) << "nothing drawn, yet the failed tick's damage must be grabbed";
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->repeatedFrame()) << "the whole frame is compared after a failure";
}

TEST(FrameRepeaterTest, AMovedOrScaledAreaIsComparedAsAWhole) {
    Ticks ticks;
    ticks.tick(nothingDrawn, frameOf(8, 6, 1), 0ms);
    ticks.area.x += 10;
    // The area has moved 10 pixels to the right.
    auto moved = ticks.tick(nothingDrawn, frameOf(8, 6, 1), 33ms);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->repeatedFrame()) << "another area's picture is new even with the same pixels";

    // Scaled frames do not map onto the area's rows: all rows are compared.
    Ticks scaled;
    scaled.tick(nothingDrawn, frameOf(4, 3, 1), 0ms);
    // The damage covers area row 0, yet the change in row 2 of the 4x3 frame is found, because
    // scaled frames are compared in every row.
    auto changed = scaled.tick(PixelRect{100, 200, 8, 1}, frameOf(4, 3, 1, {2}), 33ms);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(changed->repeatedFrame());
}
