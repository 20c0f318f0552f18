#include "platform/Events/ModifierMapping.h"

#include "platform/Events/Event.h"

namespace platform {
namespace {

constexpr std::uint32_t x11Shift = 0x1;
constexpr std::uint32_t x11Lock = 0x2;
constexpr std::uint32_t x11Control = 0x4;
constexpr std::uint32_t x11Mod1 = 0x8;   // Alt
constexpr std::uint32_t x11Mod4 = 0x40;  // Super

} // namespace

std::uint64_t modifierFlagsFromX11State(std::uint32_t x11State, bool keypadKey) {
    std::uint64_t flags = 0;
    if (x11State & x11Shift) {
        flags |= ModifierFlags::shift;
    }
    if (x11State & x11Lock) {
        flags |= ModifierFlags::capsLock;
    }
    if (x11State & x11Control) {
        flags |= ModifierFlags::command;
    }
    if (x11State & x11Mod1) {
        flags |= ModifierFlags::option;
    }
    if (x11State & x11Mod4) {
        flags |= ModifierFlags::control;
    }
    if (keypadKey) {
        flags |= ModifierFlags::numericPad;
    }
    return flags;
}

bool isModifierKeySym(std::uint32_t keySym) {
    return (keySym >= 0xffe1 && keySym <= 0xffee)     // Shift_L .. Hyper_R, Caps/Shift Lock
           || keySym == 0xff7e                        // Mode_switch
           || keySym == 0xff7f                        // Num_Lock
           || keySym == 0xff14                        // Scroll_Lock
           || (keySym >= 0xfe01 && keySym <= 0xfe13); // ISO level and group shifts and locks
}

bool isKeypadKeySym(std::uint32_t keySym) { return keySym >= 0xff80 && keySym <= 0xffbd; }

} // namespace platform
