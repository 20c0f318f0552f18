#pragma once

#include "platform/Events/Event.h"

#include <cstdint>

namespace platform {

// X11 core button numbers and what the monitors make of them.

// Buttons 4 to 7 are scroll notches (up, down, left, right), not clicks.
inline bool isScrollButton(std::uint32_t button) { return button >= 4 && button <= 7; }

// The mouse-down type of a (non-scroll) button.
EventType mouseDownType(std::uint32_t button);

// An event's button number: 0 left, 1 right, 2 middle, then 3 for button 8
// and so on.
int eventButtonNumber(std::uint32_t button);

} // namespace platform
