#pragma once

#include "platform/Events/Event.h"

// One input event handed to a recording, with the event that made it.
struct InputEvent {
    enum class Kind {
        keyboardKeyDown,
        mouseClickDown,
        mouseScroll,
        mouseDrag,
    };

    Kind kind = Kind::mouseClickDown;
    platform::Event event;

    static InputEvent keyboardKeyDown(const platform::Event& event) { return {Kind::keyboardKeyDown, event}; }
    static InputEvent mouseClickDown(const platform::Event& event) { return {Kind::mouseClickDown, event}; }
    static InputEvent mouseScroll(const platform::Event& event) { return {Kind::mouseScroll, event}; }
    static InputEvent mouseDrag(const platform::Event& event) { return {Kind::mouseDrag, event}; }
};
