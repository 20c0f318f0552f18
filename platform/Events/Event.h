#pragma once

#include "platform/Geometry/Geometry.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The kinds of input event. The numbers are the bit positions of the event
// masks below.
enum class EventType : int {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    keyDown = 10,
    keyUp = 11,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
};

using EventMask = std::uint64_t;

constexpr EventMask eventMask(EventType type) { return EventMask{1} << static_cast<int>(type); }

namespace EventMasks {
constexpr EventMask leftMouseDown = eventMask(EventType::leftMouseDown);
constexpr EventMask rightMouseDown = eventMask(EventType::rightMouseDown);
constexpr EventMask otherMouseDown = eventMask(EventType::otherMouseDown);
constexpr EventMask leftMouseDragged = eventMask(EventType::leftMouseDragged);
constexpr EventMask rightMouseDragged = eventMask(EventType::rightMouseDragged);
constexpr EventMask otherMouseDragged = eventMask(EventType::otherMouseDragged);
constexpr EventMask keyDown = eventMask(EventType::keyDown);
constexpr EventMask scrollWheel = eventMask(EventType::scrollWheel);
constexpr EventMask anyMouseDown = leftMouseDown | rightMouseDown | otherMouseDown;
constexpr EventMask anyMouseDragged = leftMouseDragged | rightMouseDragged | otherMouseDragged;
} // namespace EventMasks

// Modifier flags of an event. The bits are fixed; the desktop's keys are
// mapped onto them in one place (KeyModifiers.h).
namespace ModifierFlags {
constexpr std::uint64_t capsLock = 1u << 16;
constexpr std::uint64_t shift = 1u << 17;
constexpr std::uint64_t control = 1u << 18;
constexpr std::uint64_t option = 1u << 19;
constexpr std::uint64_t command = 1u << 20;
constexpr std::uint64_t numericPad = 1u << 21;
constexpr std::uint64_t function = 1u << 23;
} // namespace ModifierFlags

// One input event. Key events carry key codes and modifiers, never more of
// what was typed than the one key's own symbols: its unshifted text and the
// text only its Shift level gives.
struct Event {
    EventType type = EventType::leftMouseDown;
    // For an event seen by a global monitor: points, origin at the bottom left
    // of the primary screen, y up. For one of our own windows' events: points
    // in that window, origin at its bottom left, y up.
    Point locationInWindow;
    // The X11 client window the event is aimed at (the window under the
    // pointer, or the focused window for keys); 0 when none is known.
    std::uint32_t windowNumber = 0;
    // True when the event is aimed at one of this application's own windows.
    bool hasWindow = false;
    // Height of our own window in points, for turning locationInWindow to top-left.
    double windowHeight = 0;

    int buttonNumber = 0;           // 0 left, 1 right, 2 middle, 3... further buttons
    double deltaX = 0;              // drags: movement since the previous mouse event, points
    double deltaY = 0;
    double scrollingDeltaX = 0;     // scrolls: points, positive up / left
    double scrollingDeltaY = 0;

    std::uint64_t modifierFlags = 0;  // ModifierFlags bits
    std::string characters;           // key events: the unshifted key text ("8" for Ctrl+Shift+8)
    // Key events: the text of the key's Shift level when no key of the layout
    // types it without Shift ("*" for 8 on a US layout); empty when one does
    // (the US comma key's "<" is the ISO key's own text) and on the keypad.
    std::string shiftOnlyCharacters;
    std::uint32_t keyCode = 0;        // key events: the X11 key code
    std::uint32_t keySym = 0;         // key events: the unshifted X11 key symbol

    // When the application read the input from the window system, on the
    // steady clock; input held back before it goes on keeps it. Nothing for
    // an event made up rather than read.
    std::optional<std::chrono::steady_clock::time_point> timestamp;
    // A press the monitors held back before handing it on (a press on a
    // panel, until it was plain it was not made on our own item): the number
    // its hold was told with as it was read (EventMonitor::HeldPressMonitor);
    // 0 for input handed on as it was read.
    std::uint64_t heldPress = 0;

    bool isKeyDown() const { return type == EventType::keyDown; }
};

// Key symbols callers compare with Event::keySym.
namespace KeySyms {
constexpr std::uint32_t escape = 0xff1b;
constexpr std::uint32_t returnKey = 0xff0d;
constexpr std::uint32_t tab = 0xff09;
} // namespace KeySyms

} // namespace platform
