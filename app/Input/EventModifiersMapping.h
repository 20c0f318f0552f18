#pragma once

#include "platform/Events/Event.h"
#include "platform/Events/KeyModifiers.h"

// The modifier keys of an event as a modifier set: shift, control, option,
// command, caps lock and numeric pad; every other flag is ignored.
platform::EventModifiers eventModifiers(const platform::Event& event);
