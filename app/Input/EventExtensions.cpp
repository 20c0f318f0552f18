/*
 * Helpers that read a platform event: its modifier set, and whether it belongs to a recorded
 * window, judged by the frontmost application's bundle identifier and the window's on-screen
 * bounds.
 */
#include "Input/EventExtensions.h"

#include "Shared/ScreenLookup.h"

#include "platform/Events/ModifierMapping.h"
#include "platform/Workspace/Workspace.h"

platform::EventModifiers eventModifiers(const platform::Event& event) {
    return platform::modifiersFromFlags(event.modifierFlags);
}

bool isWithin(const platform::Event& event, const platform::ShareableWindow& window) {
    auto frontmost = platform::Workspace::shared().frontmostApplication();
    if (!frontmost || frontmost->bundleIdentifier.empty()) {
        return false;
    }
    if (!window.owningApplication) {
        return false;
    }
    const bool sameOwner = frontmost->bundleIdentifier == window.owningApplication->bundleIdentifier;
    // Key presses and scrolls are accepted on the owner check alone, before the hasWindow test and
    // without any position check.
    if (sameOwner && (event.type == platform::EventType::keyDown || event.type == platform::EventType::scrollWheel)) {
        return true;
    }
    if (event.hasWindow) {
        return false;
    }
    if (!sameOwner) {
        return false;
    }
    // The event's global location turned into the window server's top-left space.
    auto primary = primaryScreen();
    const double primaryHeight = primary ? primary->frame.height : 0;
    // For an event without a window, locationInWindow holds a global position with a bottom-left
    // origin. Flipping y by the primary screen's height gives the top-left space of
    // onScreenBounds: with height 1080, y 1000 becomes 80. With no primary screen the height is 0
    // and y only changes sign.
    platform::Point location{event.locationInWindow.x, primaryHeight - event.locationInWindow.y};
    return onScreenBounds(window).contains(location);
}
