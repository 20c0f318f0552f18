#pragma once

#include "platform/Events/KeyModifiers.h"

#include <cstdint>
#include <string>

namespace platform {

struct Event;

// An event's modifier flags (ModifierFlags bits) for a modifier set, and
// back. Which X11 keys make which set is KeyModifiers' business alone.
std::uint64_t modifierFlags(EventModifiers modifiers);
EventModifiers modifiersFromFlags(std::uint64_t flags);

// The flags of an X11 core modifier state through KeyModifiers' mapping.
inline std::uint64_t modifierFlagsFromX11State(std::uint32_t x11State, bool keypadKey) {
    return modifierFlags(KeyModifiers::fromX11State(x11State, keypadKey));
}

// The key a key-down event stands for when it is matched against a stored
// shortcut: its text, or the name of its key symbol for a key that types
// nothing (KeyModifiers::shortcutKey). The settings screen records a press
// the same way, so what it stores is what the monitors report.
std::string shortcutKey(const Event& keyDown);

// Key symbols that only change other keys (Shift, Ctrl, Alt, Super, Lock,
// NumLock, level shifts); pressing one alone is no key down.
bool isModifierKeySym(std::uint32_t keySym);

} // namespace platform
