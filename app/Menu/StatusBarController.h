#pragma once

#include "Menu/MenuBarItemNavigation.h"
#include "Shared/KeyboardShorts.h"
#include "Shared/MenuIconState.h"

#include "platform/Events/EventMonitor.h"
#include "platform/Notifications/NotificationCenter.h"
#include "platform/Tray/Popover.h"
#include "platform/Tray/StatusItem.h"

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>


class MenuIconView;

// One row of the tray's context menu.
struct ContextMenuItem {
    // The row's text key; the built menu's action carries it as its object
    // name so the desktop entry's actions can find the row whatever its text.
    std::string key;
    QString title;
    std::function<void()> action;
    // Only the recording row carries one.
    std::optional<KeyboardShorts> shortcut;
    // A row that does nothing on the current screen is shown greyed.
    bool enabled = true;

    // Same text, state and shortcut: the row looks the same in a menu.
    bool looksLike(const ContextMenuItem& other) const {
        return key == other.key && title == other.title && shortcut == other.shortcut && enabled == other.enabled;
    }
};

// The application's tray item: its icon follows the menu-icon channel, a left
// click toggles the popover, a right click opens the context menu. It also
// closes the popover on "menu.content.hide" and on a click into another
// application, sets the icon idle on "stop.shortcut", returns home on
// "screenshot.done", shows the uploading screen on "screenshot.uploading"
// (and the popover a second later), nudges the popover's height on
// "edit.toggle", and keeps the popover open through the loss of the focus
// that follows "capture.type.selection" (the recorded application is
// brought forward).
//
// Made once at launch, after the popover, and kept for the application's
// life.
class StatusBarController : public QObject {
    Q_OBJECT
public:
    // Minimum width of the context menu.
    static constexpr int contextMenuMinimumWidth = 200;

    StatusBarController(platform::Popover& popover, std::shared_ptr<MenuBarItemNavigation> navigation,
                        std::unique_ptr<platform::StatusItem> statusItem, QObject* parent = nullptr);
    ~StatusBarController() override;

    platform::StatusItem& statusItem() { return *statusItem_; }
    platform::Popover& popover() { return popover_; }
    const MenuBarItemNavigation& navigation() const { return *menuCoordinator_; }

    // Left click: toggles the popover; right click: the context menu.
    void togglePopover(platform::StatusItem::Click click);
    // Shows the popover under the tray icon (where the icon was last clicked,
    // or next to the pointer before any click, inside the work area, when
    // the tray does not say where its icon is).
    void showPopover();
    void closePopover();
    // The menu's "Stop recording": the running recording stops as from its
    // panel, and the popover shows it wrapping up.
    void stopRecording();

    // Draws the icon for the state. Every state, also a repeated one, makes a
    // new icon view, so its animation starts afresh.
    virtual void updateIcon(const MenuIconState& state);
    // The rows of the context menu as the stored profile, the stored recording
    // shortcut and the current route say now.
    std::vector<ContextMenuItem> contextMenuItems(bool includeQuit);
    // A new menu of those rows; the caller owns it.
    virtual std::unique_ptr<QMenu> contextMenu(bool includeQuit);
    // Opens the context menu at the tray icon; it is deleted when it closes.
    // Not used where the tray host shows the menu itself (hostMenu()).
    void showContextMenu();
    QMenu* shownContextMenu() const { return shownMenu_; }
    // The menu a tray host that shows menus itself (StatusNotifierItem)
    // holds; null where the app opens its own on a right click. Its rows are
    // filled again, before it shows and whenever the state they follow
    // moves, when they would look different.
    QMenu* hostMenu() const { return hostMenu_.get(); }
    // The tray icon's tooltip for a state: the app's name and what it does now.
    static QString toolTip(const MenuIconState& state);

    // Closes the popover and returns home, unless `screenshot` (the number
    // an upload's end names) is an earlier screenshot than the last begun:
    // that one's screens are its own.
    virtual void handleScreenshotDone(std::optional<std::uint64_t> screenshot);
    // The uploading screen now, the popover a second later while that
    // screenshot's upload still runs, or on home with the line once it has
    // failed: one uploaded or cancelled before then leaves it closed.
    virtual void handleScreenshotUploading();
    // One point taller for true, one shorter for false; anything else is ignored.
    void nudgePopoverHeight(const std::any& flag);

    const MenuIconView& iconView() const { return *iconView_; }
    // How many icon views were made (one per state received).
    int iconBuilds() const { return iconBuilds_; }
    // An entry the tray's own menu holds right before quit ("Check for
    // Updates…": a tray app has no application menu); made anew with each menu.
    // The panel's copy of the menu is filled already: it is refilled so the
    // entry is there from the first time the panel shows it.
    void setEntryBeforeQuit(std::function<QAction*(QObject* parent)> entry) {
        entryBeforeQuit_ = std::move(entry);
        hostMenuRows_.reset();
        refreshHostMenuSoon();
    }
    // What the quit row runs; quits the application unless replaced.
    void setTerminate(std::function<void()> terminate) { terminate_ = std::move(terminate); }

private:
    void addContextMenuRows(QMenu& menu, std::vector<ContextMenuItem> rows);
    // Replaces the menu's rows with the context menu's and the entry before
    // quit, as the tray shows them. The host's menu keeps its rows while they
    // would look the same.
    void fillTrayMenu(QMenu& menu);
    void offerMenuToHost();
    void refreshHostMenuSoon();

    platform::Popover& popover_;
    std::shared_ptr<MenuBarItemNavigation> menuCoordinator_;
    // Declared before the status item: the tray icon hands this menu to the
    // panel, so it must outlive the icon.
    std::unique_ptr<QMenu> hostMenu_;
    std::unique_ptr<platform::StatusItem> statusItem_;
    std::unique_ptr<MenuIconView> iconView_;
    std::optional<platform::MonitorToken> eventMonitor_;
    std::vector<platform::ObserverToken> disposeBag_;
    QPointer<QMenu> shownMenu_;
    bool hostMenuRefreshPending_ = false;
    // The rows the host's menu holds now. The host reads them over D-Bus and
    // a choice names the row by the id it read. Replacing the rows tells the
    // host once per row that the layout changed, and it reads them all
    // again: a choice made meanwhile names a row that is gone and does
    // nothing. So rows are replaced only when one would look different.
    std::optional<std::vector<ContextMenuItem>> hostMenuRows_;
    int iconBuilds_ = 0;
    // The screenshot whose uploading screen waits to open the popover; none
    // once it is done.
    std::optional<std::uint64_t> uploadingScreenshot_;
    std::function<void()> terminate_;
    std::function<QAction*(QObject* parent)> entryBeforeQuit_;
};
