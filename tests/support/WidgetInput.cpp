#include "support/WidgetInput.h"

#include <QTest>
#include <QWidget>

namespace testing_support {

void leftClick(QWidget* widget, QPoint position) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, position.isNull() ? widget->rect().center() : position);
}

} // namespace testing_support
