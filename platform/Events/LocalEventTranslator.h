#pragma once

#include "platform/Events/Event.h"

#include <optional>

class QEvent;
class QKeyEvent;
class QWindow;

namespace platform {

class CoreKeyMap;
class XkbKeyboard;

// Our own windows' Qt input events as monitor events: key presses, mouse
// presses, drags (motion with a button held) and wheel turns, located in
// window points from the window's bottom left.
class LocalEventTranslator {
public:
    // Keys are read through the XKB keyboard when there is one, else through
    // the core map; both belong to the caller and outlive the translator.
    LocalEventTranslator(const XkbKeyboard* keyboard, const CoreKeyMap& coreKeys, double scrollPointsPerNotch);

    // A key press as a key down: the unshifted key text and the modifier
    // flags of KeyModifiers.h.
    Event keyDownEvent(const QKeyEvent& key) const;

    // Nothing for an event that is no monitored input (an autorepeat, a
    // modifier key alone, motion without a button).
    std::optional<Event> translate(QWindow& window, QEvent& event);

private:
    const XkbKeyboard* keyboard_;
    const CoreKeyMap& coreKeys_;
    double scrollPointsPerNotch_;
    // The previous press or drag, in global pixels: a drag's delta is from it.
    Point lastPosition_;
};

} // namespace platform
