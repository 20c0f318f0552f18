#pragma once

#include "platform/Tray/StatusItem.h"

#include <QIcon>
#include <QWidget>

namespace platform {

// Stands in for the tray icon on a desktop without a tray host: a small
// frameless window that stays above the others at the top right of the
// primary screen, shows the icon and reports left and right clicks the way
// the tray icon does. It never takes the keyboard focus.
class LauncherStatusItem : public QWidget, public StatusItem {
    Q_OBJECT
public:
    static constexpr int side = 32;

    LauncherStatusItem();

    void setIcon(const QIcon& icon) override;
    void setToolTip(const QString& text) override;
    void setClickHandler(ClickHandler handler) override { handler_ = std::move(handler); }
    bool offerHostMenu(QMenu*) override { return false; }
    QRect geometry() const override;
    int iconSize() const override { return side - 8; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // On the press, as the tray icon does. A press while the popover shows
    // closes it first (the popover sees our windows' presses before they
    // do), and the owner then leaves it closed.
    void mousePressEvent(QMouseEvent* event) override;

private:
    void placeOnPrimaryScreen();

    QIcon icon_;
    ClickHandler handler_;
};

} // namespace platform
