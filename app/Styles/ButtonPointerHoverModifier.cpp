#include "Styles/ButtonPointerHoverModifier.h"

#include <QWidget>

void ButtonPointerHoverModifier::apply(QWidget* widget) {
    if (widget) {
        // Qt shows a widget's cursor while the pointer is over it and the
        // parent's again when it leaves: the push and pop of a cursor stack.
        widget->setCursor(Qt::PointingHandCursor);
    }
}
