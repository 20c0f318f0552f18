/*
 * Converts an event's raw modifier flags into the platform's modifier set.
 */
#include "Input/EventModifiersMapping.h"

#include "platform/Events/ModifierMapping.h"

platform::EventModifiers eventModifiers(const platform::Event& event) {
    return platform::modifiersFromFlags(event.modifierFlags);
}
