#pragma once

#include <cstdint>

namespace platform {

// The one place where the desktop's modifier keys become event modifier
// flags: Ctrl is command, Super is control, Alt is option, Shift is shift,
// Lock is caps lock, a keypad key adds numeric pad. NumLock never counts.
//
// `x11State` is an X11 core modifier state (Shift 0x1, Lock 0x2, Control
// 0x4, Mod1/Alt 0x8, Mod2/NumLock 0x10, Mod4/Super 0x40).
std::uint64_t modifierFlagsFromX11State(std::uint32_t x11State, bool keypadKey);

// Key symbols that only change other keys (Shift, Ctrl, Alt, Super, Lock,
// NumLock, level shifts); pressing one alone is no key down.
bool isModifierKeySym(std::uint32_t keySym);
// Key symbols of the numeric keypad.
bool isKeypadKeySym(std::uint32_t keySym);

} // namespace platform
