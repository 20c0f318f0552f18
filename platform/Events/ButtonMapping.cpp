/*
 * Maps X11 core buttons 1 left, 2 middle and 3 right to event types and numbers; further buttons
 * count from 8, so button 9 gives number 4.
 */
#include "platform/Events/ButtonMapping.h"

namespace platform {

EventType mouseDownType(std::uint32_t button) {
    switch (button) {
    case 1:
        return EventType::leftMouseDown;
    case 3:
        return EventType::rightMouseDown;
    default:
        return EventType::otherMouseDown;
    }
}

int eventButtonNumber(std::uint32_t button) {
    switch (button) {
    case 1:
        return 0;
    case 2:
        return 2;
    case 3:
        return 1;
    default:
        return static_cast<int>(button) - 5;  // 8 is the fourth button, and so on
    }
}

} // namespace platform
