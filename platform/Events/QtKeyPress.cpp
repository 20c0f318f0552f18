#include "platform/Events/QtKeyPress.h"

#include "platform/Events/EventMonitor.h"
#include "platform/Events/ModifierMapping.h"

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
    // The texts the keyboard map gives these keys' symbols, whatever Qt
    // makes of them under Ctrl.
    switch (key) {
    case Qt::Key_Space:
        return " ";
    case Qt::Key_Tab:
        return "\t";
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return "\r";
    case Qt::Key_Escape:
        return "\x1b";
    case Qt::Key_Backspace:
        return "\b";
    case Qt::Key_Delete:
        return "\x7f";
    default:
        break;
    }
    QString text = event.text();
    if (text.isEmpty() || text.at(0).unicode() < 0x20 || text.at(0).unicode() == 0x7f) {
        return {};
    }
    return text.toLower().toStdString();
}

std::uint32_t fallbackKeySym(const QKeyEvent& event) {
    if (event.nativeVirtualKey() != 0) {
        return event.nativeVirtualKey();
    }
    int key = event.key();
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return 0xffbe + static_cast<std::uint32_t>(key - Qt::Key_F1);  // XK_F1 ..
    }
    static constexpr std::pair<int, std::uint32_t> named[] = {
        {Qt::Key_Print, 0xff61}, {Qt::Key_Pause, 0xff13},  {Qt::Key_Insert, 0xff63}, {Qt::Key_Home, 0xff50},
        {Qt::Key_End, 0xff57},   {Qt::Key_PageUp, 0xff55}, {Qt::Key_PageDown, 0xff56}, {Qt::Key_Left, 0xff51},
        {Qt::Key_Up, 0xff52},    {Qt::Key_Right, 0xff53},  {Qt::Key_Down, 0xff54},
    };
    for (const auto& [qtKey, keySym] : named) {
        if (key == qtKey) {
            return keySym;
        }
    }
    return 0;
}

std::optional<KeyPress> keyPressFrom(const QKeyEvent& event) {
    if (event.isAutoRepeat() || isQtModifierKey(event.key())) {
        return std::nullopt;
    }
    // Whatever the process's monitors are layered over, the press is read
    // by the keyboard map the global monitors read presses with.
    if (auto read = EventMonitor::shared().keyDownEvent(event)) {
        return KeyPress{shortcutKey(*read), modifiersFromFlags(read->modifierFlags), read->shiftOnlyCharacters};
    }
    std::uint32_t state = event.nativeModifiers() ? event.nativeModifiers() : x11StateFromQt(event.modifiers());
    bool keypad = (event.modifiers() & Qt::KeypadModifier) || KeyModifiers::isKeypadKeysym(event.nativeVirtualKey());
    auto key = fallbackKeyText(event);
    if (key.empty()) {
        key = KeyModifiers::shortcutKey({}, fallbackKeySym(event));
    }
    return KeyPress{std::move(key), KeyModifiers::fromX11State(state, keypad)};
}

} // namespace platform
