/*
 * Chooses the live status item and recognises the windows that show one. makeLive takes Qt's tray
 * icon when a system tray is available and otherwise prints a line and returns the launcher
 * window. isStatusItemWindow matches the launcher by its type and Qt's own tray window by its
 * class or object name.
 */
#include "platform/Tray/StatusItem.h"

#include "platform/Console/Console.h"
#include "platform/Tray/LauncherStatusItem.h"
#include "platform/Tray/SystemTrayStatusItem.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstring>

namespace platform {

std::unique_ptr<StatusItem> StatusItem::makeLive() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        return std::make_unique<SystemTrayStatusItem>();
    }
    printLine("No system tray on this desktop: showing the Quorvane launcher window instead.");
    return std::make_unique<LauncherStatusItem>();
}

bool StatusItem::isStatusItemWindow(const QWidget* window) {
    // A null window is never a status item window.
    if (!window) {
        return false;
    }
    // Qt's tray icon draws in a top-level widget of a private class of its own.
    return qobject_cast<const LauncherStatusItem*>(window) != nullptr ||
           std::strcmp(window->metaObject()->className(), "QSystemTrayIconSys") == 0 ||
           window->objectName() == QLatin1String("QSystemTrayIconSys");
}

QString StatusItem::applicationDisplayName() { return QGuiApplication::applicationDisplayName(); }

} // namespace platform
