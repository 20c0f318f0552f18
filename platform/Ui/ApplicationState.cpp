/*
 * Thin wrappers over QGuiApplication's state and style hints that still answer when the process
 * has no GUI application: inactive, and an empty connection.
 */
#include "platform/Ui/ApplicationState.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace platform {

bool applicationIsActive() {
    // The cast checks that the instance is a GUI application before its state is read; a bare
    // QCoreApplication reads inactive.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

QMetaObject::Connection onApplicationStateChange(QObject* context, std::function<void()> changed) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) {
        return {};
    }
    return QObject::connect(app, &QGuiApplication::applicationStateChanged, context,
                            [changed = std::move(changed)](Qt::ApplicationState) { changed(); });
}

std::chrono::milliseconds doubleClickInterval() {
    return std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

} // namespace platform
