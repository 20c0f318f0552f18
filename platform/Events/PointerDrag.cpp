#include "platform/Events/PointerDrag.h"

#include "platform/Events/ButtonMapping.h"

#include <utility>

namespace platform {

namespace {

// The core button mask's bit for button 1; buttons 2 to 5 follow it.
constexpr std::uint16_t firstButtonMask = 1u << 8;

} // namespace

PointerDrag::PointerDrag(ScreenFromRoot screenFromRoot) : screenFromRoot_(std::move(screenFromRoot)) {}

void PointerDrag::press(std::uint32_t button, const std::optional<Press>& place) {
    held_.insert(button);
    if (place) {
        press_ = *place;
        lastPixel_ = place->rootPixel;
    }
}

void PointerDrag::release(std::uint32_t button) { held_.erase(button); }

EventType PointerDrag::type() const {
    if (held_.count(1)) {
        return EventType::leftMouseDragged;
    }
    if (held_.count(3)) {
        return EventType::rightMouseDragged;
    }
    return EventType::otherMouseDragged;
}

bool PointerDrag::stillHeld(std::uint16_t coreButtonMask) const {
    bool shown = false;
    for (std::uint32_t button : held_) {
        if (button >= 1 && button <= 5) {
            shown = true;
            if (coreButtonMask & (firstButtonMask << (button - 1))) {
                return true;
            }
        }
    }
    return !shown;
}

std::optional<Event> PointerDrag::moveTo(Point rootPixel, std::uint64_t modifierFlags) {
    if (held_.empty() || press_.onOwnWindow) {
        return std::nullopt;
    }
    Point previous = screenPoint(lastPixel_);
    Point current = screenPoint(rootPixel);
    lastPixel_ = rootPixel;
    if (previous == current) {
        return std::nullopt;
    }
    Event event;
    event.type = type();
    event.locationInWindow = current;
    event.windowNumber = press_.target;
    event.deltaX = current.x - previous.x;
    event.deltaY = previous.y - current.y;  // positive downwards
    event.buttonNumber = eventButtonNumber(*held_.begin());
    event.modifierFlags = modifierFlags;
    return event;
}

Point PointerDrag::screenPoint(Point rootPixel) const {
    return screenFromRoot_ ? screenFromRoot_(rootPixel) : rootPixel;
}

} // namespace platform
