#pragma once

#include "platform/Tray/StatusItem.h"

#include <QObject>
#include <QSystemTrayIcon>

namespace platform {

// The tray icon of the desktop's tray host (StatusNotifierItem or XEmbed,
// whichever Qt finds). Qt's own context menu is never set: a right click is
// reported as a click and the owner opens its menu.
class SystemTrayStatusItem : public QObject, public StatusItem {
    Q_OBJECT
public:
    SystemTrayStatusItem();

    void setIcon(const QIcon& icon) override;
    void setClickHandler(ClickHandler handler) override { handler_ = std::move(handler); }
    QRect geometry() const override;
    int iconSize() const override;

private:
    QSystemTrayIcon tray_;
    ClickHandler handler_;
};

} // namespace platform
