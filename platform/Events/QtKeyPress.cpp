#include "platform/Events/QtKeyPress.h"

#include "platform/Events/EventMonitor.h"
#include "platform/Events/ModifierMapping.h"
#include "platform/Events/X11EventMonitor.h"

#include <QKeyEvent>

namespace platform {

std::uint32_t x11StateFromQt(Qt::KeyboardModifiers modifiers) {
    std::uint32_t state = 0;
    if (modifiers & Qt::ShiftModifier) {
        state |= KeyModifiers::x11ShiftMask;
    }
    if (modifiers & Qt::ControlModifier) {
        state |= KeyModifiers::x11ControlMask;
    }
    if (modifiers & Qt::AltModifier) {
        state |= KeyModifiers::x11Mod1Mask;
    }
    if (modifiers & Qt::MetaModifier) {
        state |= KeyModifiers::x11Mod4Mask;
    }
    return state;
}

bool isQtModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

std::string fallbackKeyText(const QKeyEvent& event) {
    int key = event.key();
    if (key > 0x20 && key <= 0xff && key != 0x7f) {
        return QString(QChar(key)).toLower().toStdString();
    }
    QString text = event.text();
    if (text.isEmpty() || text.at(0).unicode() < 0x20 || text.at(0).unicode() == 0x7f) {
        return {};
    }
    return text.toLower().toStdString();
}

std::optional<KeyPress> keyPressFrom(const QKeyEvent& event) {
    if (event.isAutoRepeat() || isQtModifierKey(event.key())) {
        return std::nullopt;
    }
    if (auto* monitor = dynamic_cast<X11EventMonitor*>(EventMonitor::sharedPointer().get());
        monitor && monitor->isConnected() && event.nativeScanCode() != 0) {
        Event read = monitor->keyDownEvent(event);
        return KeyPress{read.characters, modifiersFromFlags(read.modifierFlags)};
    }
    std::uint32_t state = event.nativeModifiers() ? event.nativeModifiers() : x11StateFromQt(event.modifiers());
    bool keypad = (event.modifiers() & Qt::KeypadModifier) || KeyModifiers::isKeypadKeysym(event.nativeVirtualKey());
    return KeyPress{fallbackKeyText(event), KeyModifiers::fromX11State(state, keypad)};
}

} // namespace platform
