/*
 * Turns Qt input on our own windows into monitor events. translate fills the window fields and
 * dispatches by Qt event type, and sends key presses through keyDownEvent, which the fake monitor
 * also calls. The only state kept is the last press or drag position, which a drag's delta is
 * measured from.
 */
#include "platform/Events/LocalEventTranslator.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Events/ModifierMapping.h"
#include "platform/Events/QtKeyPress.h"
#include "platform/Events/XkbKeyboard.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

namespace platform {

LocalEventTranslator::LocalEventTranslator(const XkbKeyboard* keyboard, const CoreKeyMap& coreKeys,
                                           double scrollPointsPerNotch)
    : keyboard_(keyboard), coreKeys_(coreKeys), scrollPointsPerNotch_(scrollPointsPerNotch) {}

Event LocalEventTranslator::keyDownEvent(const QKeyEvent& key) const {
    assertMain();
    std::uint32_t keyCode = key.nativeScanCode();
    // When Qt gives native modifiers they are used as the X11 state; when they are zero, the state
    // is derived from Qt's own modifier flags.
    std::uint32_t state = key.nativeModifiers() ? key.nativeModifiers() : x11StateFromQt(key.modifiers());
    // With a keyboard and a real scan code, XKB reads the whole event; otherwise the fields are
    // built from the core map and from Qt.
    if (keyboard_ && keyCode != 0) {
        return keyboard_->keyDown(keyCode, state);
    }
    Event event;
    event.type = EventType::keyDown;
    event.keyCode = keyCode;
    event.keySym = key.nativeVirtualKey();
    // The key's own symbol, not the shifted one, as XKB would give.
    event.characters = coreKeys_.unshiftedText(keyCode);
    event.shiftOnlyCharacters = coreKeys_.shiftOnlyText(keyCode);
    // When the core map has no text for the code, Qt's typed text in lower case stands for the
    // unshifted key.
    if (event.characters.empty()) {
        event.characters = key.text().toLower().toStdString();
    }
    if (key.key() == Qt::Key_Escape) {
        event.keySym = KeySyms::escape;
    }
    event.modifierFlags = modifierFlagsFromX11State(state, key.modifiers() & Qt::KeypadModifier);
    return event;
}

std::optional<Event> LocalEventTranslator::translate(QWindow& window, QEvent& qtEvent) {
    assertMain();
    Event event;
    event.hasWindow = true;
    // winId() would create a native window for a window that has none, so a window without a
    // handle is numbered 0 instead.
    event.windowNumber = window.handle() ? static_cast<std::uint32_t>(window.winId()) : 0;
    event.windowHeight = window.height();

    auto locate = [&](QPointF position) {
        // Qt's y runs down from the top: in a window 300 high, a press at y 50 lies 250 from the
        // bottom.
        event.locationInWindow = {position.x(), window.height() - position.y()};
    };

    switch (qtEvent.type()) {
    case QEvent::KeyPress: {
        auto& key = static_cast<QKeyEvent&>(qtEvent);
        if (key.isAutoRepeat() || isQtModifierKey(key.key())) {
            return std::nullopt;
        }
        // Only the key fields are copied, so the window fields set above are kept.
        Event keyDown = keyDownEvent(key);
        event.type = keyDown.type;
        event.keyCode = keyDown.keyCode;
        event.keySym = keyDown.keySym;
        event.characters = keyDown.characters;
        event.shiftOnlyCharacters = keyDown.shiftOnlyCharacters;
        event.modifierFlags = keyDown.modifierFlags;
        break;
    }
    case QEvent::MouseButtonPress: {
        auto& mouse = static_cast<QMouseEvent&>(qtEvent);
        switch (mouse.button()) {
        case Qt::LeftButton:
            event.type = EventType::leftMouseDown;
            event.buttonNumber = 0;
            break;
        case Qt::RightButton:
            event.type = EventType::rightMouseDown;
            event.buttonNumber = 1;
            break;
        default:
            event.type = EventType::otherMouseDown;
            event.buttonNumber = 2;
            break;
        }
        locate(mouse.position());
        // The press's global position starts the next drag's delta: pressed at (100, 100) and
        // moved to (104, 97), the drag's delta is (4, -3).
        lastPosition_ = {mouse.globalPosition().x(), mouse.globalPosition().y()};
        event.modifierFlags = modifierFlagsFromX11State(x11StateFromQt(mouse.modifiers()), false);
        break;
    }
    case QEvent::MouseMove: {
        auto& mouse = static_cast<QMouseEvent&>(qtEvent);
        if (mouse.buttons() == Qt::NoButton) {
            return std::nullopt;
        }
        // Left wins over right when both are held, and right wins over any other button.
        event.type = (mouse.buttons() & Qt::LeftButton)    ? EventType::leftMouseDragged
                     : (mouse.buttons() & Qt::RightButton) ? EventType::rightMouseDragged
                                                           : EventType::otherMouseDragged;
        locate(mouse.position());
        Point global{mouse.globalPosition().x(), mouse.globalPosition().y()};
        event.deltaX = global.x - lastPosition_.x;
        event.deltaY = global.y - lastPosition_.y;
        lastPosition_ = global;
        event.modifierFlags = modifierFlagsFromX11State(x11StateFromQt(mouse.modifiers()), false);
        break;
    }
    case QEvent::Wheel: {
        auto& wheel = static_cast<QWheelEvent&>(qtEvent);
        event.type = EventType::scrollWheel;
        locate(wheel.position());
        // Qt reports one wheel notch as 120, so an angle delta of 240 at 10 points per notch
        // scrolls 20 points.
        event.scrollingDeltaX = wheel.angleDelta().x() / 120.0 * scrollPointsPerNotch_;
        event.scrollingDeltaY = wheel.angleDelta().y() / 120.0 * scrollPointsPerNotch_;
        event.modifierFlags = modifierFlagsFromX11State(x11StateFromQt(wheel.modifiers()), false);
        break;
    }
    default:
        return std::nullopt;
    }
    return event;
}

} // namespace platform
