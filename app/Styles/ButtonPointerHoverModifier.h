#pragma once

class QWidget;

// The pointing hand over everything clickable: shown while the pointer is
// over the widget, the previous cursor back when it leaves.
struct ButtonPointerHoverModifier {
    static void apply(QWidget* widget);
};
