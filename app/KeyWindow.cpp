/*
 * Small queries on the Qt application's windows; each gives nothing when the running application
 * is not a QApplication.
 */
#include "KeyWindow.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

QWidget* KeyWindow::defaultValue() {
    // The function-local static is set on the first call only. QPointer turns it to null if that
    // window is later destroyed.
    static const QPointer<QWidget> value = [] {
        return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeWindow() : nullptr;
    }();
    return value;
}

std::vector<QWidget*> applicationTopLevelWindows() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return {};
    }
    const auto list = QApplication::topLevelWidgets();
    return {list.begin(), list.end()};
}
