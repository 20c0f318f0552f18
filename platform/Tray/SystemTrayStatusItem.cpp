#include "platform/Tray/SystemTrayStatusItem.h"

#include "platform/Dispatch/AssertMain.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Qt draws an XEmbed tray icon in a top-level widget of a private class of
// its own; on the StatusNotifierItem road it makes no window at all.
bool xembedIconWindowExists() {
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
        return std::strcmp(window->metaObject()->className(), "QSystemTrayIconSys") == 0;
    });
}

} // namespace

SystemTrayStatusItem::SystemTrayStatusItem() {
    platform::assertMain();
    QObject::connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A host that keeps the icon's place to itself calls as the click on
        // the icon ends, with the pointer still on it.
        if (tray_.geometry().isEmpty()) {
            lastClickPlace_ = QCursor::pos();
        }
        if (!handler_) {
            return;
        }
        // The second press of a double click comes as a double click alone:
        // it is a click as the first was. The middle button does nothing.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            handler_(Click::primary);
        } else if (reason == QSystemTrayIcon::Context && !hostHasMenu_) {
            // A host that shows the exported menu may still say it was asked
            // for: the menu is already on its way.
            handler_(Click::context);
        }
    });
    if (QApplication::instance()) {
        QApplication::instance()->installEventFilter(this);
    }
}

bool SystemTrayStatusItem::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonDblClick || !watched->inherits("QSystemTrayIconSys")) {
        return false;
    }
    if (static_cast<const QMouseEvent*>(event)->button() != Qt::RightButton || !handler_ || hostHasMenu_) {
        return false;
    }
    handler_(Click::context);
    return true;
}

void SystemTrayStatusItem::setIcon(const QIcon& icon) {
    platform::assertMain();
    tray_.setIcon(icon);
    if (!tray_.isVisible()) {
        tray_.show();
        statusNotifierItem_ = !xembedIconWindowExists();
    }
}

void SystemTrayStatusItem::setToolTip(const QString& text) {
    platform::assertMain();
    if (tray_.toolTip() != text) {
        tray_.setToolTip(text);
    }
}

bool SystemTrayStatusItem::offerHostMenu(QMenu* menu) {
    platform::assertMain();
    if (!statusNotifierItem_) {
        return false;
    }
    tray_.setContextMenu(menu);
    hostHasMenu_ = menu != nullptr;
    return hostHasMenu_;
}

QRect SystemTrayStatusItem::geometry() const { return tray_.geometry(); }

int SystemTrayStatusItem::iconSize() const {
    QRect rect = tray_.geometry();
    return rect.isEmpty() ? 22 : std::min(rect.width(), rect.height());
}

} // namespace platform
