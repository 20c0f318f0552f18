/*
 * Converts modifier sets between the stored EventModifiers bits, X11 state masks and the names a
 * user sees, and turns stored keys into labels. One bindings table drives fromX11State, toX11Mask,
 * keysymNames and displayName, so its row order is the order keysymNames answers in. text joins
 * names in readingOrder's separate order with '+' and ends with keyLabel's label for the key.
 */
#include "platform/Events/KeyModifiers.h"

#include <QList>
#include <QString>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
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

// Rows go in ascending EventModifiers bit order, while the X11 masks are not in order. numericPad
// has no row, since it comes from the key symbol rather than a mask.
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
    // The probe is 64-bit, so doubling past the largest 32-bit value cannot overflow. For raw
    // value 33, the probes 1 through 32 yield capsLock and numericPad, and 64 ends the walk.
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
        // Bits with no row are dropped: state 0x15 (Shift, Control, Mod2) gives {shift, command}.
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
            // For {command, option}, raw 24, this gives ControlMask 4 | Mod1Mask 8 = 12.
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
    // Equality is compared, not containment, so a set of two or more keys matches no row and gives
    // empty. numericPad is checked first because it has no row.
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

std::vector<EventModifiers> KeyModifiers::readingOrder(EventModifiers modifiers) {
    static constexpr std::array<EventModifiers, 6> known{EventModifiers::command, EventModifiers::option,
                                                         EventModifiers::shift,   EventModifiers::control,
                                                         EventModifiers::capsLock, EventModifiers::numericPad};
    std::vector<EventModifiers> result;
    for (auto modifier : known) {
        if (modifiers.contains(modifier)) {
            result.push_back(modifier);
        }
    }
    // Members outside the six known ones (bit 64 and up) follow in bit order.
    for (auto member : modifiers.members()) {
        if (std::find(known.begin(), known.end(), member) == known.end()) {
            result.push_back(member);
        }
    }
    return result;
}

std::string KeyModifiers::text(EventModifiers modifiers, std::string_view key) {
    std::string result;
    for (auto modifier : readingOrder(modifiers)) {
        // numericPad, and any member without a name, add nothing here. The keypad is written once
        // as a prefix of the key instead, so {command, numericPad} with "8" reads "Ctrl+Keypad 8".
        auto name = modifier == EventModifiers::numericPad ? std::string() : displayName(modifier);
        if (!name.empty()) {
            result += name;
            result += '+';
        }
    }
    if (modifiers.contains(EventModifiers::numericPad)) {
        result += "Keypad ";
    }
    return result + keyLabel(key);
}

std::string KeyModifiers::shortcutKey(std::string_view characters, std::uint32_t keySym) {
    if (!characters.empty()) {
        return std::string(characters);
    }
    if (keySym == 0) {
        return {};
    }
    char name[64] = {};
    // As with snprintf, the answer is the name's full length even when the name was cut to fit,
    // hence the cap at 63 bytes. A failure (-1) or a one-byte name gives empty.
    int length = xkb_keysym_get_name(keySym, name, sizeof name);
    // A symbol without a name is printed as its number ("0x1008ff99"),
    // which is still one stable text per key.
    return length > 1 ? std::string(name, static_cast<std::size_t>(std::min<int>(length, sizeof name - 1)))
                      : std::string();
}

std::string KeyModifiers::keyLabel(std::string_view key) {
    QString text = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    // This counts code points, not bytes: "é", two UTF-8 bytes, is one character and reads "É". A
    // key name such as "F5" has more than one character and goes on to the table.
    if (text.toUcs4().size() == 1) {
        switch (text.at(0).unicode()) {
        case ' ':
            return "Space";
        case '\t':
            return "Tab";
        case '\r':
        case '\n':
            return "Enter";
        case 0x1b:
            return "Esc";
        case '\b':
            return "Backspace";
        case 0x7f:
            return "Delete";
        default:
            return text.toUpper().toStdString();
        }
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> shortNames{{
        {"Prior", "PgUp"},
        {"Next", "PgDn"},
        {"Page_Up", "PgUp"},
        {"Page_Down", "PgDn"},
        {"Print", "PrtSc"},
        {"Escape", "Esc"},
        {"Return", "Enter"},
        {"BackSpace", "Backspace"},
    }};
    for (const auto& [name, label] : shortNames) {
        if (key == name) {
            return std::string(label);
        }
    }
    // "XF86AudioPlay" reads "AudioPlay", "Scroll_Lock" "Scroll Lock".
    if (text.startsWith(QStringLiteral("XF86")) && text.size() > 4) {
        text.remove(0, 4);
    }
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return text.toStdString();
}

} // namespace platform
