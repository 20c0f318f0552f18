/*
 * Draws the window that takes the tray icon's place. The constructor makes it a fixed-size,
 * light-grey, focus-less tool window near the top right of the primary screen's work area. setIcon
 * keeps the icon, shows the window on its first call and repaints it, and paintEvent draws the
 * icon centred. Left and right presses go to the click handler as primary and context clicks.
 */
#include "platform/Tray/LauncherStatusItem.h"

#include "platform/Dispatch/AssertMain.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace platform {

LauncherStatusItem::LauncherStatusItem()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    assertMain();
    setObjectName("launcher.window.id");
    setWindowTitle("Quorvane");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(side, side);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xf2, 0xf2, 0xf2));
    setPalette(palette);
    // With a 1920-pixel-wide work area (right edge 1919) this moves the window to x = 1919 - 32 -
    // 8 = 1879, so it spans 1879 to 1910, and 4 pixels below the area's top.
    placeOnPrimaryScreen();
}

void LauncherStatusItem::setIcon(const QIcon& icon) {
    assertMain();
    icon_ = icon;
    // The window stays hidden until the first icon arrives, so it never shows empty.
    if (!isVisible()) {
        show();
    }
    update();
}

void LauncherStatusItem::setToolTip(const QString& text) {
    assertMain();
    QWidget::setToolTip(text);
}

// Empty while hidden, the same answer as a host that does not say where its icon is.
QRect LauncherStatusItem::geometry() const { return isVisible() ? frameGeometry() : QRect(); }

void LauncherStatusItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // With side 32 and iconSize() 24, the inset is (32 - 24) / 2 = 4 on each side, giving a
    // centred 24 by 24 square.
    int inset = (side - iconSize()) / 2;
    icon_.paint(&painter, rect().adjusted(inset, inset, -inset, -inset));
}

void LauncherStatusItem::mousePressEvent(QMouseEvent* event) {
    // Presses before a handler is set are dropped.
    if (!handler_) {
        return;
    }
    if (event->button() == Qt::LeftButton) {
        handler_(Click::primary);
    } else if (event->button() == Qt::RightButton) {
        handler_(Click::context);
    }
}

void LauncherStatusItem::placeOnPrimaryScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the window keeps its default position.
    if (!screen) {
        return;
    }
    QRect area = screen->availableGeometry();
    move(area.right() - side - 8, area.top() + 4);
}

} // namespace platform
