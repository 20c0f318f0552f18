#pragma once

#include "support/TestEnvironment.h"
#include "support/RootWindowState.h"
#include "support/X11TestDesktop.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>

namespace testing_support {

// The desktop's tray for the tray tests, on $DISPLAY and a session bus of its
// own:
//   xembed: openbox and trayer at the top right (an XEmbed tray, no
//           StatusNotifierWatcher on the bus: Qt docks a window);
//   statusNotifierTop / statusNotifierBottom: xfwm4 and an xfce4-panel that
//           holds only its tray plugin, along the top or the bottom edge (a
//           StatusNotifierItem host: Qt exports the icon and its menu over
//           D-Bus, and the host reserves the panel's strip of the screen).
class ScopedTrayHost {
public:
    enum class Kind { xembed, statusNotifierTop, statusNotifierBottom };

    struct Options {
        // This process is the tray item: its session bus becomes the host's
        // (set before anything here uses D-Bus).
        bool itemInThisProcess = false;
        // The window manager's compositor (xfwm4's own) on.
        bool compositor = false;
        // An accessibility bus launched on the host's bus, as a desktop
        // session has one (statusNotifier kinds): what joins the host's bus
        // then finds its accessibility there, and the screen's AT_SPI_BUS
        // names that bus until the host stops.
        bool accessibilityBus = false;
    };
    // Starts the host and waits until it serves icons (and, for a panel,
    // until the work area leaves the panel out).
    explicit ScopedTrayHost(Kind kind, Options options);
    explicit ScopedTrayHost(Kind kind) : ScopedTrayHost(kind, Options{}) {}
    ~ScopedTrayHost();
    ScopedTrayHost(const ScopedTrayHost&) = delete;
    ScopedTrayHost& operator=(const ScopedTrayHost&) = delete;

    bool running() const { return running_; }
    const std::string& failure() const { return failure_; }
    Kind kind() const { return kind_; }
    bool isStatusNotifier() const { return kind_ != Kind::xembed; }
    static std::string name(Kind kind);

    // "DBUS_SESSION_BUS_ADDRESS='…'": put before a command so that what it
    // starts sees this host.
    std::string environment() const;

    // The panel's rectangle (statusNotifier kinds).
    QRect panel() const { return panel_; }
    // The icon's rectangle on the panel, found in a picture of the panel
    // (it is the panel's only item); empty until an icon shows there.
    QRect panelIcon() const;

    // The labels of the D-Bus menu of the one registered item, in order;
    // nothing while no item with a menu is registered.
    std::optional<QStringList> itemMenuLabels() const;
    // Chooses the row with the label through the D-Bus menu, as the host
    // does when the row is clicked; false when there is no such row.
    bool chooseItemMenuRow(const QString& label) const;
    // Activates the one registered item as the host does on a left click
    // at the point; false when no item answered.
    bool activateItem(QPoint at) const;
    // The item's "Title" and "ToolTip" title, read over D-Bus.
    std::optional<QString> itemProperty(const QString& name) const;
    // Where a menu of the panel shows on screen, while one does.
    std::optional<QRect> panelMenu() const;

private:
    bool startBus(const std::string& environment, bool itemInThisProcess);
    bool startAccessibilityBus(const std::string& environment);
    bool startStatusNotifierHost(const Options& options);
    bool startXembedHost(const Options& options);

    // First: it puts the root window back once everything below has gone
    // (the window manager's and panel's properties, the accessibility
    // bus's name).
    ScopedRootWindowState rootState_;
    Kind kind_;
    bool running_ = false;
    std::string failure_;
    ScratchDir scratch_;
    std::string busAddress_;
    ChildProcess bus_;
    ChildProcess accessibilityLauncher_;
    std::string accessibilityBus_;
    ChildProcess windowManager_;
    ChildProcess panelProcess_;
    std::unique_ptr<ScopedOpenbox> openbox_;
    QRect panel_;
};

} // namespace testing_support
