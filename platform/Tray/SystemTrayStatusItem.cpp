#include "platform/Tray/SystemTrayStatusItem.h"

namespace platform {

SystemTrayStatusItem::SystemTrayStatusItem() {
    QObject::connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (!handler_) {
            return;
        }
        // A double click also arrives as two triggers; the middle button does nothing.
        if (reason == QSystemTrayIcon::Trigger) {
            handler_(Click::primary);
        } else if (reason == QSystemTrayIcon::Context) {
            handler_(Click::context);
        }
    });
}

void SystemTrayStatusItem::setIcon(const QIcon& icon) {
    tray_.setIcon(icon);
    if (!tray_.isVisible()) {
        tray_.show();
    }
}

QRect SystemTrayStatusItem::geometry() const { return tray_.geometry(); }

int SystemTrayStatusItem::iconSize() const {
    QRect rect = tray_.geometry();
    return rect.isEmpty() ? 22 : std::min(rect.width(), rect.height());
}

} // namespace platform
