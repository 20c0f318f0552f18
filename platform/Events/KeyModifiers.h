#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The set of modifier keys of a key press or a stored shortcut. The raw values
// are the ones stored with a shortcut and must never change:
// capsLock 1, shift 2, control 4, option 8, command 16, numericPad 32.
struct EventModifiers {
    std::int32_t rawValue = 0;

    static const EventModifiers capsLock;
    static const EventModifiers shift;
    static const EventModifiers control;
    static const EventModifiers option;
    static const EventModifiers command;
    static const EventModifiers numericPad;

    constexpr bool contains(EventModifiers other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr EventModifiers operator|(EventModifiers other) const { return {rawValue | other.rawValue}; }
    constexpr bool operator==(const EventModifiers&) const = default;

    // The set's single-key members in ascending bit order: a probe starts at 1
    // and doubles; each probe the set contains is yielded, and the walk ends as
    // soon as the probe exceeds the raw value (so {shift, command} yields shift,
    // then command; the empty set yields nothing).
    std::vector<EventModifiers> members() const;
};

inline constexpr EventModifiers EventModifiers::capsLock{1};
inline constexpr EventModifiers EventModifiers::shift{2};
inline constexpr EventModifiers EventModifiers::control{4};
inline constexpr EventModifiers EventModifiers::option{8};
inline constexpr EventModifiers EventModifiers::command{16};
inline constexpr EventModifiers EventModifiers::numericPad{32};

// The one place where modifier sets meet X11. The app's logic speaks of
// command, control and option; on X11 they are the keys a Linux user holds
// for the same purposes:
//   command <-> Ctrl (ControlMask)    control <-> Super (Mod4Mask)
//   option  <-> Alt (Mod1Mask)        shift   <-> Shift (ShiftMask)
//   capsLock <-> Lock (LockMask)      numericPad <-> the key is on the keypad
// NumLock (Mod2Mask) is never a modifier. The key text of a press is the
// unshifted key symbol, so Ctrl+Shift+8 is key "8" with {shift, command}.
class KeyModifiers {
public:
    // X11 core modifier masks (the state field of key and button events).
    static constexpr std::uint32_t x11ShiftMask = 1u << 0;
    static constexpr std::uint32_t x11LockMask = 1u << 1;
    static constexpr std::uint32_t x11ControlMask = 1u << 2;
    static constexpr std::uint32_t x11Mod1Mask = 1u << 3;  // Alt
    static constexpr std::uint32_t x11Mod2Mask = 1u << 4;  // NumLock, ignored
    static constexpr std::uint32_t x11Mod4Mask = 1u << 6;  // Super

    // The modifier set of an X11 event state; keypadKey says whether the
    // pressed key's symbol is a keypad symbol (see isKeypadKeysym).
    static EventModifiers fromX11State(std::uint32_t state, bool keypadKey = false);
    // The X11 mask that holds the set's keys; numericPad and unknown bits have no mask.
    static std::uint32_t toX11Mask(EventModifiers modifiers);
    // True for the keypad's key symbols (XK_KP_Space .. XK_KP_Equal).
    static bool isKeypadKeysym(std::uint32_t keysym);
    // The key symbol names to hold down for the set (e.g. for XTest), in
    // ascending bit order: "Caps_Lock", "Shift_L", "Super_L", "Alt_L", "Control_L".
    static std::vector<std::string> keysymNames(EventModifiers modifiers);
    // The Linux name of one modifier key ("Ctrl", "Alt", "Shift", "Super",
    // "CapsLock", "Keypad"); empty for anything that is not a single known key.
    static std::string displayName(EventModifiers single);
    // The set's members in the order a Linux user reads them: Ctrl, Alt,
    // Shift, Super, CapsLock, Keypad, then any other member in bit order.
    // Every screen that shows a shortcut lists its modifiers this way.
    static std::vector<EventModifiers> readingOrder(EventModifiers modifiers);
    // A shortcut as a Linux user reads it: modifiers in reading order, then
    // the key's label; a keypad key reads "Keypad 8". {shift, command} with
    // "8" reads "Ctrl+Shift+8".
    static std::string text(EventModifiers modifiers, std::string_view key);

    // The key a shortcut stores for a press: the text the key types (its
    // unshifted symbol, "8", " "), or, for a key that types nothing (F1-F35,
    // Print, Home, media keys), the name of its key symbol ("F5", "Print").
    // A text is one character and a name never is, so the two cannot meet.
    // Empty when the key has neither.
    static std::string shortcutKey(std::string_view characters, std::uint32_t keySym);
    // How a stored key reads on screen: "Space", "Tab", "Enter", "Esc",
    // "Backspace", "Delete", "PgUp", "PgDn", "PrtSc"; any other key name as
    // it is; a typed character in upper case.
    static std::string keyLabel(std::string_view key);
};

} // namespace platform
