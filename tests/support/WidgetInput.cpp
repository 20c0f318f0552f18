/*
 * Forwards clicks and keys to QTest. A null QPoint, which is also (0,0), stands for the widget's
 * centre, so the exact point (0,0) cannot be clicked.
 */
#include "support/WidgetInput.h"

#include <QTest>
#include <QWidget>

namespace testing_support {

void leftClick(QWidget* widget, QPoint position) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, position.isNull() ? widget->rect().center() : position);
}

void typeText(QWidget* widget, const QString& text) { QTest::keyClicks(widget, text); }

void keyClick(QWidget* widget, Qt::Key key) { QTest::keyClick(widget, key); }

} // namespace testing_support
