#pragma once

#include <QPainterPath>
#include <QRectF>

#include <functional>

class QAbstractButton;
class QTabBar;
class QWidget;

// Keyboard use of everything clickable: Tab and Shift+Tab stop at the control
// (a click leaves the focus where it was, as the pointer needs none), Space
// presses it as Qt's buttons do and Return or Enter do the same, a switch
// flipping, a menu button opening its menu. While it holds a focus the
// keyboard gave it (by Tab, or a key pressed while it had the focus) a mark
// shows around its edge: a brand-coloured ring with a white line inside it,
// so it reads on a white, grey, brand or danger fill alike. A press of the
// pointer on it hides the mark until the next key. A control that stops
// showing while it holds the focus hands it to its window, so no key reaches
// a control the user cannot see.
struct ButtonKeyboardModifier {
    // The outline of the mark in the button's own coordinates; by default
    // the button's rectangle with corners rounded by 8.
    using Outline = std::function<QPainterPath(const QRectF& bounds)>;

    static void apply(QAbstractButton* button, Outline outline = {});
    // A tab bar: the same mark goes round its current tab (the arrows move
    // between tabs), in place of the style's own.
    static void apply(QTabBar* tabs);
    // Gives the button the focus with its mark showing: for the control a
    // screen chooses for the keyboard as it shows, so Return and Space press
    // what the user sees marked.
    static void giveFocus(QAbstractButton* button);
    // Whether the control's focus mark shows now.
    static bool showsFocusMark(const QWidget* control);
};
