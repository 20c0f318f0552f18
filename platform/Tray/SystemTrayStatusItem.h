#pragma once

#include "platform/Tray/StatusItem.h"

#include <QObject>
#include <QSystemTrayIcon>

namespace platform {

// The tray icon of the desktop's tray host (StatusNotifierItem or XEmbed,
// whichever Qt finds). Under XEmbed Qt's own context menu is never set: a
// right click is reported as a click and the owner opens its menu. A
// StatusNotifierItem host never reports the right click; it shows the menu
// Qt exports over D-Bus, so there the owner's menu is handed to Qt.
class SystemTrayStatusItem : public QObject, public StatusItem {
    Q_OBJECT
public:
    SystemTrayStatusItem();

    void setIcon(const QIcon& icon) override;
    void setToolTip(const QString& text) override;
    void setClickHandler(ClickHandler handler) override { handler_ = std::move(handler); }
    bool offerHostMenu(QMenu* menu) override;
    // True once Qt has put the icon on the StatusNotifierItem road (known
    // from the first icon on).
    bool isStatusNotifierItem() const override { return statusNotifierItem_; }
    QRect geometry() const override;
    std::optional<QPoint> lastClickPlace() const override { return lastClickPlace_; }
    int iconSize() const override;

protected:
    // A second right press soon after the first reaches the XEmbed icon as a
    // double click, which Qt's icon drops: it is a right click as the first.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSystemTrayIcon tray_;
    ClickHandler handler_;
    bool statusNotifierItem_ = false;
    bool hostHasMenu_ = false;
    std::optional<QPoint> lastClickPlace_;
};

} // namespace platform
