/*
 * Spells a key combination as text at one of three shortening levels, and chooses the first shared
 * form a caller's test accepts. text walks the modifiers in reading order and asks modifierName
 * for each one, leaving the keypad to the end, just before the key's label.
 */
#include "Styles/ShortcutLabels.h"

#include <iterator>

using platform::EventModifiers;
using platform::KeyModifiers;

QString ShortcutLabels::modifierName(EventModifiers member, Shortening shortening) {
    // short1 holds at both shortening levels, so Shift, CapsLock and the keypad shorten from the
    // first level on. The control member takes its sign only at shiftAndSuper.
    bool short1 = shortening != Shortening::none;
    if (member == EventModifiers::shift && short1) {
        return QStringLiteral("\u21e7");
    }
    if (member == EventModifiers::control && shortening == Shortening::shiftAndSuper) {
        return QStringLiteral("\u2756");
    }
    if (member == EventModifiers::capsLock) {
        return short1 ? QStringLiteral("Caps") : QStringLiteral("CapsLock");
    }
    if (member == EventModifiers::numericPad && short1) {
        return QStringLiteral("KP");
    }
    auto name = KeyModifiers::displayName(member);
    return name.empty() ? QStringLiteral("-") : QString::fromStdString(name);
}

QString ShortcutLabels::text(EventModifiers modifiers, const std::string& key, Shortening shortening) {
    QString result;
    for (auto member : KeyModifiers::readingOrder(modifiers)) {
        // The keypad is skipped here and added last. Members without a display name are left out,
        // so the "-" of modifierName never enters this text.
        if (member == EventModifiers::numericPad || KeyModifiers::displayName(member).empty()) {
            continue;
        }
        result += modifierName(member, shortening) + '+';
    }
    if (modifiers.contains(EventModifiers::numericPad)) {
        // The keypad joins the key with a space, not "+": Ctrl with keypad 8 reads "Ctrl+Keypad
        // 8", or "Ctrl+KP 8" once shortened.
        result += modifierName(EventModifiers::numericPad, shortening) + ' ';
    }
    return result + QString::fromStdString(KeyModifiers::keyLabel(key));
}

std::size_t ShortcutLabels::fittingForm(const std::function<bool(std::size_t form)>& fits) {
    // The loop stops one short of the end, so with four forms fits is asked at most for 0, 1 and
    // 2.
    for (std::size_t index = 0; index + 1 < std::size(forms); ++index) {
        if (fits(index)) {
            return index;
        }
    }
    return std::size(forms) - 1;
}
