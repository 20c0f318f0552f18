#include "platform/Tray/StatusItem.h"

#include "platform/Console/Console.h"
#include "platform/Tray/LauncherStatusItem.h"
#include "platform/Tray/SystemTrayStatusItem.h"

#include <QSystemTrayIcon>

namespace platform {

std::unique_ptr<StatusItem> StatusItem::makeLive() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        return std::make_unique<SystemTrayStatusItem>();
    }
    printLine("No system tray on this desktop: showing the Quorvane launcher window instead.");
    return std::make_unique<LauncherStatusItem>();
}

} // namespace platform
