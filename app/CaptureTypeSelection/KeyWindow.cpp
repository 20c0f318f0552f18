/*
 * Reads and watches the application's active widget window: defaultValue samples it once and keeps
 * it, and observe forwards focus-window changes to a handler.
 */
#include "CaptureTypeSelection/KeyWindow.h"

#include <QApplication>
#include <QPointer>
#include <QWindow>
#include <QWidget>

QWidget* KeyWindow::defaultValue() {
    // Set on the first call only; the QPointer becomes null when that window is destroyed, so
    // later calls return nullptr rather than a dangling pointer.
    static const QPointer<QWidget> first = [] {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        return QPointer<QWidget>(app ? QApplication::activeWindow() : nullptr);
    }();
    return first.data();
}

QMetaObject::Connection KeyWindow::observe(QObject* context, std::function<void(QWidget*)> handler) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Without a QApplication, nothing is connected and an empty connection is returned.
    if (!app) {
        return {};
    }
    return QObject::connect(app, &QGuiApplication::focusWindowChanged, context,
                            [handler = std::move(handler)](QWindow*) {
                                // Only a window that becomes key replaces the
                                // state; the app losing focus leaves it as it was.
                                if (auto* active = QApplication::activeWindow()) {
                                    handler(active);
                                }
                            });
}
