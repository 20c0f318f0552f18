/*
 * Checks PointerDrag, which tracks the pointer buttons held and builds drag events from moves
 * given in root coordinates. The held buttons pick the drag type, and an X server button mask says
 * whether they are still down. Each move while a button is held becomes a drag aimed at the
 * press's window, with deltas from the last place.
 */
#include "platform/Events/PointerDrag.h"

#include <gtest/gtest.h>

#include <vector>

using platform::EventType;
using platform::Point;
using platform::PointerDrag;

namespace {

constexpr double screenHeight = 1000;

PointerDrag makeDrag() {
    // The converter flips y against the screen height, so root (130, 140) comes out as (130, 860)
    // in locationInWindow, while the deltas stay in root terms.
    return PointerDrag([](Point root) { return Point{root.x, screenHeight - root.y}; });
}

// X core button masks start at bit 8 for button 1, so mask(1) is 0x100 and mask(3) is 0x400.
constexpr std::uint16_t mask(std::uint32_t button) { return static_cast<std::uint16_t>(1u << (7 + button)); }

} // namespace

TEST(PointerDragTest, TheHeldButtonsGiveTheTypeAndTheServersMaskSaysWhetherTheyAreStillDown) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> held;
        EventType type;
        std::uint16_t queriedMask;
        bool stillHeld;
    };
    // Left held with another button wins whatever the press order. A mask with buttons 1 and 3 but
    // not 2 leaves a middle drag not held. A button 8 with no bit set in the mask is still taken
    // as held.
    const std::vector<Case> cases = {
        {"left", {1}, EventType::leftMouseDragged, mask(1), true},
        {"left, released by the time of the query", {1}, EventType::leftMouseDragged, 0, false},
        {"right and middle: right", {2, 3}, EventType::rightMouseDragged, mask(2), true},
        {"left over right", {3, 1}, EventType::leftMouseDragged, mask(3), true},
        {"middle", {2}, EventType::otherMouseDragged, mask(1) | mask(3), false},
        {"a button the mask cannot show", {8}, EventType::otherMouseDragged, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto drag = makeDrag();
        for (auto button : c.held) {
            // The last field, false here, is set true for a press on our own window, and such a
            // press drags nothing globally.
            drag.press(button, PointerDrag::Press{{10, 10}, 7, false});
        }
        EXPECT_EQ(drag.type(), c.type);
        EXPECT_EQ(drag.stillHeld(c.queriedMask), c.stillHeld);
    }
}

TEST(PointerDragTest, EachMoveWhileHeldIsADragFromTheLastPlaceToThePressTarget) {
    auto drag = makeDrag();
    EXPECT_FALSE(drag.moveTo({5, 5}, 0)) << "nothing held";

    // From the press at (100, 100), the first move to (130, 140) gives deltas 30 and 40; every
    // later move measures from the last place instead.
    drag.press(1, PointerDrag::Press{{100, 100}, 42, false});
    auto first = drag.moveTo({130, 140}, 7);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type, EventType::leftMouseDragged);
    EXPECT_EQ(first->windowNumber, 42u);
    EXPECT_EQ(first->locationInWindow, (Point{130, screenHeight - 140}));
    EXPECT_EQ(first->deltaX, 30);
    EXPECT_EQ(first->deltaY, 40) << "positive downwards";
    // X button 1 comes out as buttonNumber 0.
    EXPECT_EQ(first->buttonNumber, 0);
    EXPECT_EQ(first->modifierFlags, 7u);
    EXPECT_FALSE(drag.moveTo({130, 140}, 0)) << "no move, no drag";
    auto second = drag.moveTo({120, 140}, 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->deltaX, -10);
    EXPECT_EQ(second->deltaY, 0);

    // A second button pressed without a known place keeps the first press's
    // target and the last place.
    drag.press(3, std::nullopt);
    auto both = drag.moveTo({125, 140}, 0);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->windowNumber, 42u);
    EXPECT_EQ(both->deltaX, 5);

    drag.release(1);
    drag.release(3);
    EXPECT_FALSE(drag.held());
    EXPECT_FALSE(drag.moveTo({300, 300}, 0)) << "released";

    drag.press(1, PointerDrag::Press{{0, 0}, 9, true});
    EXPECT_FALSE(drag.moveTo({50, 50}, 0)) << "a press on our own window drags nothing globally";
}
