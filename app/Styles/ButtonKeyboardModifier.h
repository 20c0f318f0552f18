#pragma once

#include <QPainterPath>
#include <QRectF>

#include <functional>

class QAbstractButton;

// Keyboard use of everything clickable: Tab and Shift+Tab stop at the control
// (a click leaves the focus where it was, as the pointer needs none), Space
// presses it as Qt's buttons do and Return or Enter do the same, a switch
// flipping, a menu button opening its menu. While it holds a focus the
// keyboard gave it (by Tab, or a key pressed while it had the focus) a mark
// shows around its edge: a brand-coloured ring with a white line inside it,
// so it reads on a white, grey, brand or danger fill alike. A press of the
// pointer on it hides the mark until the next key.
struct ButtonKeyboardModifier {
    // The outline of the mark in the button's own coordinates; by default
    // the button's rectangle with corners rounded by 8.
    using Outline = std::function<QPainterPath(const QRectF& bounds)>;

    static void apply(QAbstractButton* button, Outline outline = {});
    // Whether the button's focus mark shows now.
    static bool showsFocusMark(const QAbstractButton* button);
};
