#pragma once

#include <QPoint>

class QWidget;

namespace testing_support {

// A left click at a point of the widget (its centre when none is given), as
// QTest delivers it. Kept in its own file so that tests of code whose names
// meet Xlib's (a class named Display) need not include Qt's GUI application
// header, which declares Xlib's Display.
void leftClick(QWidget* widget, QPoint position = QPoint());

} // namespace testing_support
