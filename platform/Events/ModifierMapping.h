#pragma once

#include "platform/Events/KeyModifiers.h"

#include <cstdint>

namespace platform {

// An event's modifier flags (ModifierFlags bits) for a modifier set, and
// back. Which X11 keys make which set is KeyModifiers' business alone.
std::uint64_t modifierFlags(EventModifiers modifiers);
EventModifiers modifiersFromFlags(std::uint64_t flags);

// The flags of an X11 core modifier state through KeyModifiers' mapping.
inline std::uint64_t modifierFlagsFromX11State(std::uint32_t x11State, bool keypadKey) {
    return modifierFlags(KeyModifiers::fromX11State(x11State, keypadKey));
}

// Key symbols that only change other keys (Shift, Ctrl, Alt, Super, Lock,
// NumLock, level shifts); pressing one alone is no key down.
bool isModifierKeySym(std::uint32_t keySym);

} // namespace platform
