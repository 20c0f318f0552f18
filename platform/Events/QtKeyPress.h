#pragma once

#include "platform/Events/KeyModifiers.h"

#include <Qt>

#include <cstdint>
#include <optional>
#include <string>

class QKeyEvent;

namespace platform {

// A key press in one of our own widgets, read the way the app's logic reads
// key presses everywhere: the key as a shortcut stores it (the unshifted
// symbol's text, or the symbol's name for a key without text, "F5") and the
// modifier set of KeyModifiers' mapping (Ctrl+Shift+8 is "8" with {shift, command}).
struct KeyPress {
    std::string characters;
    EventModifiers modifiers;
    // Event::shiftOnlyCharacters of the press; empty where no keyboard map is read.
    std::string shiftOnlyCharacters = {};
};

// Nothing for an autorepeat or a press of a modifier key alone. The process's
// event monitors read it (EventMonitor::keyDownEvent: on X11 the live
// keyboard map gives the unshifted symbol and the Lock state); where they
// read no keyboard map (offscreen) the native state the event carries is
// used when it has one, else Qt's modifiers, and Qt's key for the text.
std::optional<KeyPress> keyPressFrom(const QKeyEvent& event);

// Qt's modifiers as an X11 core state, so that events Qt delivers without a
// native state go through the same mapping.
std::uint32_t x11StateFromQt(Qt::KeyboardModifiers modifiers);
// Shift, Ctrl, Alt, Super, the locks and level shifts.
bool isQtModifierKey(int key);
// The lower-case text of a key: the key code for printable Latin-1 keys (so
// Ctrl+J gives "j", not a control character), the keyboard map's text for
// Space, Tab, Enter, Escape, Backspace and Delete, else the event's printable
// text; empty for a key that types nothing (F5).
std::string fallbackKeyText(const QKeyEvent& event);
// The key symbol of a press without the live keyboard map: the native one,
// else the X11 symbol of Qt's function, navigation and Print keys.
std::uint32_t fallbackKeySym(const QKeyEvent& event);

} // namespace platform
