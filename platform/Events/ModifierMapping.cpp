/*
 * Converts between the stored EventModifiers bits and an Event's modifier flags, and tells whether
 * a key symbol belongs to a modifier key.
 */
#include "platform/Events/ModifierMapping.h"

#include "platform/Events/Event.h"

#include <array>
#include <utility>

namespace platform {
namespace {

// Both directions walk this one table, so they undo each other for the six members. A bit on
// either side without a row is dropped, so modifiersFromFlags ignores every other flag.
constexpr std::array<std::pair<EventModifiers, std::uint64_t>, 6> flagTable{{
    {EventModifiers::capsLock, ModifierFlags::capsLock},
    {EventModifiers::shift, ModifierFlags::shift},
    {EventModifiers::control, ModifierFlags::control},
    {EventModifiers::option, ModifierFlags::option},
    {EventModifiers::command, ModifierFlags::command},
    {EventModifiers::numericPad, ModifierFlags::numericPad},
}};

} // namespace

std::uint64_t modifierFlags(EventModifiers modifiers) {
    std::uint64_t flags = 0;
    for (const auto& [member, flag] : flagTable) {
        if (modifiers.contains(member)) {
            flags |= flag;
        }
    }
    return flags;
}

EventModifiers modifiersFromFlags(std::uint64_t flags) {
    EventModifiers result;
    for (const auto& [member, flag] : flagTable) {
        if (flags & flag) {
            result = result | member;
        }
    }
    return result;
}

std::string shortcutKey(const Event& keyDown) {
    return KeyModifiers::shortcutKey(keyDown.characters, keyDown.keySym);
}

bool isModifierKeySym(std::uint32_t keySym) {
    return (keySym >= 0xffe1 && keySym <= 0xffee)      // Shift_L .. Hyper_R, Caps and Shift Lock
           || keySym == 0xff7e                         // Mode_switch
           || keySym == 0xff7f                         // Num_Lock
           || keySym == 0xff14                         // Scroll_Lock
           || (keySym >= 0xfe01 && keySym <= 0xfe13);  // ISO level and group shifts and locks
}

} // namespace platform
