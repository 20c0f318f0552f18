#pragma once

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QString>
#include <QWidget>

namespace testing_support {

// A left click at a point of the widget (its centre when none is given), as
// QTest delivers it. Kept in its own file so that tests of code whose names
// meet Xlib's (a class named Display) need not include Qt's GUI application
// header, which declares Xlib's Display.
void leftClick(QWidget* widget, QPoint position = QPoint());
// Keys as QTest delivers them: a text typed key by key, and one key.
void typeText(QWidget* widget, const QString& text);
void keyClick(QWidget* widget, Qt::Key key);

// The parts of a drag with the left button, sent as the window system's
// events would arrive; `timestamp` is the time the window system stamped on it.
inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButton button,
                      Qt::MouseButtons buttons, quint64 timestamp = 0) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    event.setTimestamp(timestamp);
    QCoreApplication::sendEvent(widget, &event);
}
inline void mousePress(QWidget* widget, QPointF at) {
    sendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
inline void mouseMoveHeld(QWidget* widget, QPointF at) {
    sendMouse(widget, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
}
inline void mouseRelease(QWidget* widget, QPointF at) {
    sendMouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

} // namespace testing_support
