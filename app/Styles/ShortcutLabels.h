#pragma once

#include "platform/Events/KeyModifiers.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <string>

// How the screens write a shortcut's keys when room is short. Linux names
// ("Shift", "Super") are wider than key signs, so a screen that cannot fit
// them steps down: first Shift as the arrow printed on the key, then Super
// as a key sign too. Ctrl and Alt keep their names; the key keeps its label.
class ShortcutLabels {
public:
    enum class Shortening { none = 0, shift = 1, shiftAndSuper = 2 };
    static constexpr Shortening allShortenings[] = {Shortening::none, Shortening::shift, Shortening::shiftAndSuper};

    // The ways a screen writes a shortcut, widest first: the designed size,
    // a smaller one, then with Shift and then Super as key signs as well.
    struct Form {
        int fontPixels;
        Shortening shortening;
    };
    static constexpr Form forms[] = {
        {13, Shortening::none},
        {11, Shortening::none},
        {11, Shortening::shift},
        {11, Shortening::shiftAndSuper},
    };
    // The index of the first form (in forms) for which fits is true, else of
    // the last one, which is used whatever room is left (fits is not asked).
    static std::size_t fittingForm(const std::function<bool(std::size_t form)>& fits);

    // One modifier key: "Ctrl", "Alt", "Shift" or "⇧", "Super" or "❖",
    // "CapsLock" or "Caps", "Keypad" or "KP"; "-" for an unknown member.
    static QString modifierName(platform::EventModifiers member, Shortening shortening = Shortening::none);
    // The whole shortcut in reading order, joined by "+": "Ctrl+Shift+8",
    // "Ctrl+Alt+⇧+Super+8"; a keypad key reads "Keypad 8".
    static QString text(platform::EventModifiers modifiers, const std::string& key,
                        Shortening shortening = Shortening::none);
};
