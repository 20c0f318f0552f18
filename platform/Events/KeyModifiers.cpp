#include "platform/Events/KeyModifiers.h"

#include <array>
#include <cctype>
#include <utility>

namespace platform {
namespace {

// Each stored modifier with its X11 mask and the key symbol that sets it.
struct Binding {
    EventModifiers modifier;
    std::uint32_t mask;
    const char* keysym;
    const char* name;
};

constexpr std::array<Binding, 5> bindings{{
    {EventModifiers::capsLock, KeyModifiers::x11LockMask, "Caps_Lock", "CapsLock"},
    {EventModifiers::shift, KeyModifiers::x11ShiftMask, "Shift_L", "Shift"},
    {EventModifiers::control, KeyModifiers::x11Mod4Mask, "Super_L", "Super"},
    {EventModifiers::option, KeyModifiers::x11Mod1Mask, "Alt_L", "Alt"},
    {EventModifiers::command, KeyModifiers::x11ControlMask, "Control_L", "Ctrl"},
}};

constexpr std::uint32_t keypadFirst = 0xff80;  // XK_KP_Space
constexpr std::uint32_t keypadLast = 0xffbd;   // XK_KP_Equal

} // namespace

std::vector<EventModifiers> EventModifiers::members() const {
    std::vector<EventModifiers> result;
    if (rawValue <= 0) {
        return result;
    }
    for (std::int64_t probe = 1; probe <= rawValue; probe *= 2) {
        EventModifiers candidate{static_cast<std::int32_t>(probe)};
        if (contains(candidate)) {
            result.push_back(candidate);
        }
    }
    return result;
}

EventModifiers KeyModifiers::fromX11State(std::uint32_t state, bool keypadKey) {
    EventModifiers result;
    for (const auto& binding : bindings) {
        if (state & binding.mask) {
            result = result | binding.modifier;
        }
    }
    if (keypadKey) {
        result = result | EventModifiers::numericPad;
    }
    return result;
}

std::uint32_t KeyModifiers::toX11Mask(EventModifiers modifiers) {
    std::uint32_t mask = 0;
    for (const auto& binding : bindings) {
        if (modifiers.contains(binding.modifier)) {
            mask |= binding.mask;
        }
    }
    return mask;
}

bool KeyModifiers::isKeypadKeysym(std::uint32_t keysym) {
    return keysym >= keypadFirst && keysym <= keypadLast;
}

std::vector<std::string> KeyModifiers::keysymNames(EventModifiers modifiers) {
    std::vector<std::string> names;
    for (const auto& binding : bindings) {
        if (modifiers.contains(binding.modifier)) {
            names.emplace_back(binding.keysym);
        }
    }
    return names;
}

std::string KeyModifiers::displayName(EventModifiers single) {
    if (single == EventModifiers::numericPad) {
        return "Keypad";
    }
    for (const auto& binding : bindings) {
        if (binding.modifier == single) {
            return binding.name;
        }
    }
    return {};
}

std::string KeyModifiers::text(EventModifiers modifiers, std::string_view key) {
    static constexpr std::array<EventModifiers, 5> readingOrder{
        EventModifiers::command, EventModifiers::option, EventModifiers::shift, EventModifiers::control,
        EventModifiers::capsLock};
    std::string result;
    for (auto modifier : readingOrder) {
        if (modifiers.contains(modifier)) {
            result += displayName(modifier);
            result += '+';
        }
    }
    if (modifiers.contains(EventModifiers::numericPad)) {
        result += "Keypad ";
    }
    for (char c : key) {
        result += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

} // namespace platform
