#pragma once

#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QString>

class QMenu;
class QWidget;

#include <functional>
#include <memory>
#include <optional>

namespace platform {

// The application's item in the desktop's tray: an icon that reports left
// and right clicks and knows where it sits on screen. Every implementation
// checks at its setters that it runs on the main thread.
class StatusItem {
public:
    enum class Click {
        primary,  // left click: toggles the popover
        context,  // right click: opens the context menu
    };
    using ClickHandler = std::function<void(Click)>;

    virtual ~StatusItem() = default;

    virtual void setIcon(const QIcon& icon) = 0;
    // The text the host shows when the pointer rests on the icon.
    virtual void setToolTip(const QString& text) = 0;
    virtual void setClickHandler(ClickHandler handler) = 0;
    // Offers the owner's menu to the host. A host that shows the item's menu
    // itself (a StatusNotifierItem host reads it over D-Bus and never reports
    // the right click) takes it and answers true; from then on no context
    // click is reported, so the menu never opens twice. Every other host
    // answers false and reports right clicks for the owner to open its menu.
    // The menu stays the owner's.
    virtual bool offerHostMenu(QMenu* menu) = 0;
    // The icon's rectangle in global logical pixels; empty when the tray host
    // does not say where it put the icon (a StatusNotifierItem host).
    virtual QRect geometry() const = 0;
    // Where the pointer was, in global logical pixels, when the host last
    // reported a click on the icon; nothing before the first, and nothing
    // where geometry() tells where the icon is. It stands in for the icon's
    // place when the app shows the popover by itself.
    virtual std::optional<QPoint> lastClickPlace() const { return std::nullopt; }
    // The icon's side in logical pixels, as the host draws it.
    virtual int iconSize() const = 0;
    // True when a StatusNotifierItem host draws the item and its menu in its
    // own panel (known once the first icon is set).
    virtual bool isStatusNotifierItem() const { return false; }

    // A tray icon when the desktop has a tray host; otherwise a small
    // always-on-top launcher window, after one line on standard output, so
    // the application is never unreachable.
    static std::unique_ptr<StatusItem> makeLive();

    // True for a window that shows a status item: the tray icon's own window
    // (made by Qt) or the launcher window. These stay on screen when the
    // application hides its windows, as a menu bar's items do.
    static bool isStatusItemWindow(const QWidget* window);
    // The app's name as the desktop shows it (the item's title under a
    // StatusNotifierItem host).
    static QString applicationDisplayName();
};

} // namespace platform
