#include "platform/Ui/ApplicationState.h"

#include <QGuiApplication>

namespace platform {

bool applicationIsActive() {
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

} // namespace platform
