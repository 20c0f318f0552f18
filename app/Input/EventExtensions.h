#pragma once

#include "platform/Events/Event.h"
#include "platform/Events/KeyModifiers.h"
#include "platform/ScreenCapture/ShareableContent.h"

// The modifier keys of an event as a modifier set: shift, control, option,
// command, caps lock and numeric pad; every other flag is ignored.
platform::EventModifiers eventModifiers(const platform::Event& event);

// Whether an event belongs to a recorded window. Only while the window's
// application is the frontmost one: then key presses and scrolls always do,
// an event aimed at one of our own windows never does, and any other event
// does when it lies inside the window's on-screen bounds. False when the
// frontmost application or the window's owner cannot be told.
bool isWithin(const platform::Event& event, const platform::ShareableWindow& window);
