#pragma once

#include "platform/Events/Event.h"

#include <cstdint>

// One input event handed to a recording, with the event that made it.
struct InputEvent {
    enum class Kind {
        keyboardKeyDown,
        mouseClickDown,
        mouseScroll,
        mouseDrag,
        // A press held back as it was read, until it is known whose it is
        // (EventMonitor's HeldPressMonitor); later the same press comes as a
        // mouseClickDown bearing its heldPress number, or is withdrawn.
        mouseClickHeld,
        // The held press with that heldPress number will not come.
        mouseClickWithdrawn,
    };

    Kind kind = Kind::mouseClickDown;
    platform::Event event;

    static InputEvent keyboardKeyDown(const platform::Event& event) { return {Kind::keyboardKeyDown, event}; }
    static InputEvent mouseClickDown(const platform::Event& event) { return {Kind::mouseClickDown, event}; }
    static InputEvent mouseScroll(const platform::Event& event) { return {Kind::mouseScroll, event}; }
    static InputEvent mouseDrag(const platform::Event& event) { return {Kind::mouseDrag, event}; }
    static InputEvent mouseClickHeld(const platform::Event& event) { return {Kind::mouseClickHeld, event}; }
    static InputEvent mouseClickWithdrawn(std::uint64_t heldPress) {
        platform::Event event;
        event.heldPress = heldPress;
        return {Kind::mouseClickWithdrawn, event};
    }
};
