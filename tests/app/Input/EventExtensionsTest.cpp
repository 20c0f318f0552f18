/*
 * Checks two helpers on fake events: eventModifiers, which reads an event's platform modifier
 * flags into the app's EventModifiers set, and isWithin, which decides whether an event belongs to
 * a recorded window. The isWithin cases run against fakes installed in SetUp and put back in
 * TearDown, so each test sees only the screens, window list and frontmost application it sets.
 * Clicks are given in bottom-left-origin points and compared with window bounds given from the top
 * left, flipped by the primary screen's height.
 */
#include "Input/EventExtensions.h"

#include "platform/Events/FakeEventMonitor.h"
#include "platform/Events/KeyModifiers.h"
#include "platform/Events/ModifierMapping.h"
#include "platform/ScreenCapture/FakeScreenCapture.h"
#include "platform/Workspace/FakeWorkspace.h"

#include <gtest/gtest.h>

using platform::Event;
using platform::EventModifiers;
using platform::FakeEventMonitor;

// Each state goes through modifierFlagsFromX11State and then eventModifiers, so the table pins the
// whole X11-to-app mapping: X11 Control reads as command, Mod4 as control, Mod1 as option, and
// Mod2 adds numericPad only when the keypad flag is set, vanishing otherwise.
TEST(EventExtensionsTest, X11StatesGiveTheModifierSet) {
    using K = platform::KeyModifiers;
    struct Case {
        std::uint32_t state;
        bool keypad;
        EventModifiers expected;
    };
    const Case cases[] = {
        {K::x11ControlMask | K::x11ShiftMask, false, EventModifiers::shift | EventModifiers::command},
        {K::x11ControlMask | K::x11ShiftMask | K::x11Mod2Mask, false, EventModifiers::shift | EventModifiers::command},
        {K::x11Mod2Mask, false, EventModifiers{}},
        {K::x11Mod4Mask, false, EventModifiers::control},
        {K::x11Mod1Mask, false, EventModifiers::option},
        {K::x11LockMask | K::x11ShiftMask, false, EventModifiers::capsLock | EventModifiers::shift},
        {K::x11Mod2Mask, true, EventModifiers::numericPad},
        {0x5f, true, EventModifiers{63}},  // every modifier, NumLock included
    };
    for (const auto& c : cases) {
        Event event = FakeEventMonitor::keyDown("8", platform::modifierFlagsFromX11State(c.state, c.keypad));
        EXPECT_EQ(eventModifiers(event), c.expected) << "state " << c.state;
    }
}

// Flags with no EventModifiers counterpart, the function flag or an unknown bit such as 1 << 30,
// are dropped while the shift and command beside them survive.
TEST(EventExtensionsTest, OtherFlagsAreIgnored) {
    Event event = FakeEventMonitor::keyDown("x", platform::ModifierFlags::function);
    EXPECT_TRUE(eventModifiers(event).isEmpty());
    event.modifierFlags = platform::ModifierFlags::shift | platform::ModifierFlags::command | (1u << 30);
    EXPECT_EQ(eventModifiers(event), EventModifiers::shift | EventModifiers::command);
}

namespace {

// A recorded window of "org.example.Editor" (pid 7) at (100, 50, 800, 600)
// in window-server points, on a primary screen 1000 points high.
class IsWithinTest : public ::testing::Test {
protected:
    // install returns the object that was in place, kept so TearDown can reinstate it and the next
    // test does not inherit this window list.
    void SetUp() override {
        previousWorkspace_ = platform::Workspace::install(workspace_);
        previousCapture_ = platform::ScreenCapture::install(capture_);
        platform::Screen primary;
        primary.frame = {0, 0, 1600, 1000};
        capture_->setScreens({primary});
        platform::WindowListEntry entry;
        entry.number = 42;
        entry.ownerPID = 7;
        entry.bounds = platform::WindowBoundsEntry{100.0, 50.0, 800.0, 600.0};
        capture_->setWindowList(std::vector<platform::WindowListEntry>{entry});
        window_.windowID = 42;
        window_.owningApplication = platform::OwningApplication{7, "org.example.Editor", "Editor"};
        workspace_->setFrontmost(platform::RunningApplication{7, "org.example.Editor", "Editor"});
    }
    void TearDown() override {
        platform::Workspace::install(previousWorkspace_);
        platform::ScreenCapture::install(previousCapture_);
    }

    std::shared_ptr<platform::FakeWorkspace> workspace_ = std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::FakeScreenCapture> capture_ = std::make_shared<platform::FakeScreenCapture>();
    std::shared_ptr<platform::Workspace> previousWorkspace_;
    std::shared_ptr<platform::ScreenCapture> previousCapture_;
    platform::ShareableWindow window_;
};

} // namespace

// Flipping with the primary's height 1000, a click at (500, 750) lands at y 250, inside 50..650; x
// runs from 100 inclusive to 900 exclusive, so the corner (100, 950) counts and the right edge
// does not. Key presses and scrolls count wherever the pointer is, and a click marked hasWindow is
// refused even at an inside point.
TEST_F(IsWithinTest, WhileTheWindowsApplicationIsFrontmost) {
    struct Case {
        const char* name;
        Event event;
        bool expected;
    };
    Event ownWindowClick = FakeEventMonitor::mouseDown({500, 750});
    ownWindowClick.hasWindow = true;
    const Case cases[] = {
        {"key press with the pointer elsewhere", FakeEventMonitor::keyDown("a"), true},
        {"scroll with the pointer elsewhere", FakeEventMonitor::scroll(0, 10, {1500, 10}), true},
        {"click inside the bounds", FakeEventMonitor::mouseDown({500, 750}), true},
        {"click at the top-left corner", FakeEventMonitor::mouseDown({100, 950}), true},
        {"click on the right edge", FakeEventMonitor::mouseDown({900, 750}), false},
        {"click outside", FakeEventMonitor::mouseDown({50, 750}), false},
        {"click on our own window", ownWindowClick, false},
        {"drag inside", FakeEventMonitor::drag(10, 0, {500, 500}), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isWithin(c.event, window_), c.expected) << c.name;
    }
}

// When the owner cannot be matched (another pid, no frontmost application, pid 7 with a bundle
// identifier other than the window's, or a window without owningApplication), even a key press is
// not within.
TEST_F(IsWithinTest, FalseWhenTheOwnersCannotBeMatched) {
    workspace_->setFrontmost(platform::RunningApplication{8, "org.example.Other", "Other"});
    EXPECT_FALSE(isWithin(FakeEventMonitor::keyDown("a"), window_));
    EXPECT_FALSE(isWithin(FakeEventMonitor::mouseDown({500, 750}), window_));

    workspace_->setFrontmost(std::nullopt);
    EXPECT_FALSE(isWithin(FakeEventMonitor::keyDown("a"), window_));

    workspace_->setFrontmost(platform::RunningApplication{7, "", "Editor"});
    EXPECT_FALSE(isWithin(FakeEventMonitor::keyDown("a"), window_));

    workspace_->setFrontmost(platform::RunningApplication{7, "org.example.Editor", "Editor"});
    window_.owningApplication.reset();
    EXPECT_FALSE(isWithin(FakeEventMonitor::keyDown("a"), window_));
}

// A screen whose frame starts at x 10 is not taken as primary, so y flips to -y and (500, 750)
// becomes -750, outside the window.
TEST_F(IsWithinTest, WithoutAPrimaryScreenTheHeightCountsAsZero) {
    platform::Screen offset;
    offset.frame = {10, 0, 1600, 1000};
    capture_->setScreens({offset});
    // y' = 0 - (-300) = 300 lies inside the window's 50..650.
    EXPECT_TRUE(isWithin(FakeEventMonitor::mouseDown({500, -300}), window_));
    EXPECT_FALSE(isWithin(FakeEventMonitor::mouseDown({500, 750}), window_));
}
