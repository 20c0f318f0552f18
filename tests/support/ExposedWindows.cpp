#include "support/ExposedWindows.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace testing_support {

bool exposedWindowAt(const QRect& rect) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        QWindow* window = widget->windowHandle();
        if (!window) {
            continue;
        }
        // Mapped through the server: an embedded tray icon's own geometry is
        // relative to the tray's window.
        QRect global(window->mapToGlobal(QPoint(0, 0)), window->size());
        if (window->isExposed() && global.contains(rect.center())) {
            return true;
        }
    }
    return false;
}

} // namespace testing_support
