/*
 * Starts a private desktop tray for tests and then queries it, over D-Bus for what it publishes
 * and over X for what it draws. The constructor picks one of two start paths from the Kind. Both
 * start a dbus-daemon on a socket in the scratch folder first, then a window manager and the tray
 * program. Each step waits with pumpUntil and records a failure_ text when it gives up. Later
 * queries reach the one registered StatusNotifierItem through a separate probe connection to
 * busAddress_. Other queries read root-window properties and screen pixels through a short-lived
 * Xcb connection. The destructor stops the child processes in reverse start order.
 */
#include "support/TrayHost.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace testing_support {

namespace {

// The upper limit for every readiness wait during start-up; a host that is not ready by then
// counts as failed.
constexpr auto hostTimeout = 60s;

// Wraps the text in single quotes for /bin/sh. Each embedded quote becomes '\'' (close, escaped
// quote, reopen), so "it's" becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Only the tray plugin, on a panel as wide as the screen.
std::string panelConfig(bool bottom) {
    // The position string is the only part that differs between the top and bottom panels; the
    // length of 100 makes the panel span the full width that workArea later checks for.
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value=")") +
           (bottom ? "p=10;x=0;y=0" : "p=6;x=0;y=0") + R"("/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";
}

// A connection to $DISPLAY that lives only as long as one query; each helper frees its reply with
// std::free, because xcb replies are malloc'd.
struct Xcb {
    Xcb() : connection(xcb_connect(nullptr, nullptr)) {
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
    ~Xcb() { xcb_disconnect(connection); }
    // Falls back to XCB_ATOM_NONE when the server gives no reply.
    xcb_atom_t atom(const char* name) const {
        auto* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const {
        // Asks for at most 64 32-bit units. xcb_get_property_value_length counts bytes for format
        // 32, so dividing by 4 gives the number of values. Any other format yields an empty
        // vector.
        auto* reply = xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 64),
                                             nullptr);
        std::vector<std::uint32_t> values;
        if (reply && reply->format == 32) {
            auto* data = static_cast<std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }
    QString className(xcb_window_t window) const {
        // WM_CLASS holds "instance\0class\0", so the QString keeps both names with the NUL between
        // them; callers only test it with contains().
        auto* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
        QString value;
        if (reply) {
            value = QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(reply)),
                                        xcb_get_property_value_length(reply));
            std::free(reply);
        }
        return value;
    }
    xcb_connection_t* connection;
    xcb_window_t root;
};

// The work area the window manager publishes for the first desktop.
QRect workArea() {
    Xcb x;
    // _NET_WORKAREA holds x, y, width and height for each desktop in turn, so the first four
    // values belong to desktop 0. With fewer than four values the result is an empty QRect.
    auto values = x.cardinals(x.root, x.atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL);
    if (values.size() < 4) {
        return {};
    }
    return QRect(static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                 static_cast<int>(values[3]));
}

// The accessibility bus the session's launcher announced on the root window.
std::optional<std::string> accessibilityBusAddress() {
    Xcb x;
    // Reads up to 1024 32-bit units of the STRING property. An absent or empty property gives
    // std::nullopt rather than an empty string.
    auto* reply = xcb_get_property_reply(
        x.connection, xcb_get_property(x.connection, 0, x.root, x.atom("AT_SPI_BUS"), XCB_ATOM_STRING, 0, 1024),
        nullptr);
    std::optional<std::string> address;
    if (reply && xcb_get_property_value_length(reply) > 0) {
        address.emplace(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    return address;
}

// One connection per bus: Qt hands back the connection already made under
// a name whatever address is asked for, and a host's bus ends with the host.
QDBusConnection probe(const std::string& address) {
    // The connection name contains the address, so each bus gets its own cached connection. Asking
    // for a second bus therefore never reuses the first one's connection.
    return QDBusConnection::connectToBus(QString::fromStdString(address),
                                         QStringLiteral("tray-host-probe ") + QString::fromStdString(address));
}

// A call answered while this thread's event loop runs: the caller may be the
// tray item itself.
std::optional<QDBusMessage> call(const std::string& address, const QDBusMessage& message) {
    // Sent asynchronously with a 20 s D-Bus timeout and waited on for up to 25 s with pumpUntil.
    // Events keep being processed, so an item living in this same process can answer. A timeout or
    // an error reply both give std::nullopt.
    QDBusPendingCall pending = probe(address).asyncCall(message, 20000);
    if (!pumpUntil([&] { return pending.isFinished(); }, 25s) || pending.isError()) {
        return std::nullopt;
    }
    return pending.reply();
}

// Uses org.freedesktop.DBus.Properties.Get. The reply's single argument is a QDBusVariant, which
// is unwrapped to the plain value.
std::optional<QVariant> property(const std::string& address, const QString& service, const QString& path,
                                 const QString& interface, const QString& name) {
    auto message = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
    message << interface << name;
    auto reply = call(address, message);
    if (!reply || reply->arguments().isEmpty()) {
        return std::nullopt;
    }
    return qvariant_cast<QDBusVariant>(reply->arguments().front()).variant();
}

// The one registered item as service and object path.
std::optional<std::pair<QString, QString>> registeredItem(const std::string& address) {
    // Only the first entry of the watcher's list is used. If nothing is registered, or the
    // property cannot be read, the result is std::nullopt.
    auto items = property(address, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                          "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems");
    if (!items || items->toStringList().isEmpty()) {
        return std::nullopt;
    }
    QString entry = items->toStringList().front();
    // An entry such as ":1.5/org/ayatana/NotificationItem/x" splits into service ":1.5" and path
    // "/org/ayatana/NotificationItem/x". An entry with no slash is a bare service name and gets
    // the default "/StatusNotifierItem" path.
    int slash = entry.indexOf('/');
    if (slash < 0) {
        return std::make_pair(entry, QStringLiteral("/StatusNotifierItem"));
    }
    return std::make_pair(entry.left(slash), entry.mid(slash));
}

// Walks one dbusmenu layout node, a structure of (id, properties, array of child variants). The
// root node (top) adds nothing itself and recurses into its children. A child adds its own label
// and id but does not descend, so only the first level of rows is collected. Every child variant
// is still read, even when it is not recursed into, so that the array is fully consumed.
void collectLabels(const QDBusArgument& item, QStringList& labels, bool top, QList<int>* ids = nullptr) {
    int id = 0;
    QVariantMap properties;
    item.beginStructure();
    item >> id >> properties;
    // A row counts unless it is explicitly hidden ("visible" defaults to true) or is a separator.
    // When ids is given it stays index-aligned with labels.
    if (!top && properties.value("visible", true).toBool() && properties.value("type").toString() != "separator") {
        labels << properties.value("label").toString();
        if (ids) {
            *ids << id;
        }
    }
    item.beginArray();
    while (!item.atEnd()) {
        QDBusVariant child;
        item >> child;
        if (top) {
            collectLabels(qvariant_cast<QDBusArgument>(child.variant()), labels, false, ids);
        }
    }
    item.endArray();
    item.endStructure();
}

} // namespace

ScopedTrayHost::ScopedTrayHost(Kind kind, Options options) : kind_(kind) {
    // running_ is true only if every step of the chosen start path succeeded; otherwise failure_
    // says which step stopped it.
    running_ = kind == Kind::xembed ? startXembedHost(options) : startStatusNotifierHost(options);
}

ScopedTrayHost::~ScopedTrayHost() {
    // The tray and window manager go first, while the bus they are connected to still exists; the
    // bus daemon is stopped last.
    panelProcess_.stop();
    windowManager_.stop();
    openbox_.reset();
    // The launcher may take the screen's name of its bus with it or leave
    // it: the root window's state puts the one from before back.
    accessibilityLauncher_.stop();
    bus_.stop();
}

// Returns a fixed display name for each Kind; the empty string after the switch is reached only
// for a value outside the three enumerators.
std::string ScopedTrayHost::name(Kind kind) {
    switch (kind) {
    case Kind::xembed:
        return "Trayer";
    case Kind::statusNotifierTop:
        return "XfcePanelTop";
    case Kind::statusNotifierBottom:
        return "XfcePanelBottom";
    }
    return {};
}

std::string ScopedTrayHost::environment() const {
    // Prefixed to shell commands by the start paths and by tests, so that a started program joins
    // this host's bus.
    return "DBUS_SESSION_BUS_ADDRESS=" + shellQuoted(busAddress_);
}

bool ScopedTrayHost::startBus(const std::string& environment, bool itemInThisProcess) {
    const fs::path socket = scratch_.path() / "bus";
    // The bus listens on a Unix socket file in the scratch folder. The socket's appearance on disk
    // is taken as the sign that the daemon is accepting connections.
    busAddress_ = "unix:path=" + socket.string();
    if (!bus_.start(environment + " dbus-daemon --session --nofork --nopidfile --address=" + shellQuoted(busAddress_) +
                    " >/dev/null 2>&1") ||
        !pumpUntil([&] { return fs::exists(socket); }, hostTimeout)) {
        failure_ = "the session bus never started";
        return false;
    }
    // Only when the tray item lives in this process is this process's own environment switched to
    // the host's bus.
    if (itemInThisProcess) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
    }
    return true;
}

bool ScopedTrayHost::startAccessibilityBus(const std::string& environment) {
    const char* launcher = "/usr/libexec/at-spi-bus-launcher";
    // The launcher's path is fixed. The environment passed in already carries the host's bus
    // address, so the launcher registers org.a11y.Bus there.
    if (!accessibilityLauncher_.start(environment + " " + launcher + " --launch-immediately >/dev/null 2>&1")) {
        failure_ = "at-spi-bus-launcher did not start";
        return false;
    }
    // Ready once it answers on the host's bus and the screen names its bus.
    bool ready = pumpUntil(
        [&] {
            // Each attempt overwrites accessibilityBus_ with the address just reported. Readiness
            // needs that address to be non-empty and also to match what the root window's
            // AT_SPI_BUS property announces.
            auto reply = call(busAddress_, QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                                          "org.a11y.Bus", "GetAddress"));
            if (!reply || reply->arguments().isEmpty()) {
                return false;
            }
            accessibilityBus_ = reply->arguments().front().toString().toStdString();
            return !accessibilityBus_.empty() && accessibilityBusAddress() == accessibilityBus_;
        },
        hostTimeout);
    if (!ready) {
        failure_ = "the accessibility bus never started on the host's bus";
        return false;
    }
    // Its registry answers there: the bus starts it on this first call, and
    // it must join this bus, not another one an environment names.
    auto message = QDBusMessage::createMethodCall("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                                  "org.freedesktop.DBus.Properties", "Get");
    message << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("ChildCount");
    // Reading ChildCount of the registry's root is the first call that makes the accessibility bus
    // start the registry. Any answer at all counts as success.
    if (!call(accessibilityBus_, message)) {
        failure_ = "the accessibility bus's registry never answered on it";
        return false;
    }
    return true;
}

bool ScopedTrayHost::startXembedHost(const Options& options) {
    // A bus of its own with nothing on it: no StatusNotifierWatcher.
    if (!startBus("env", options.itemInThisProcess)) {
        return false;
    }
    // ScopedOpenbox sets running() only once openbox has published its supporting-WM check window
    // and the client stacking list.
    openbox_ = std::make_unique<ScopedOpenbox>();
    if (!openbox_->running()) {
        failure_ = "openbox never managed the screen";
        return false;
    }
    if (!panelProcess_.start("trayer --edge top --align right --widthtype request --height 24 "
                             "--SetDockType true --SetPartialStrut true")) {
        failure_ = "trayer did not start";
        return false;
    }
    // The test waits through Qt, which sees a system tray once trayer owns the tray selection on
    // the screen.
    if (!pumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, hostTimeout)) {
        failure_ = "trayer never took the tray selection";
        return false;
    }
    return true;
}

bool ScopedTrayHost::startStatusNotifierHost(const Options& options) {
    const fs::path config = scratch_.path() / "config";
    const fs::path channels = config / "xfce4" / "xfconf" / "xfce-perchannel-xml";
    fs::create_directories(channels);
    // The panel's channel file must exist before the bus starts, because the settings daemon that
    // reads it is started by the bus later.
    std::ofstream(channels / "xfce4-panel.xml") << panelConfig(kind_ == Kind::statusNotifierBottom);

    // The settings daemon the panel reads is started by the bus, so the bus
    // carries the private settings folder. Without an accessibility bus of
    // its own the session's stays in use (a GTK program would otherwise have
    // the bus start one). With one, nothing started here may name the
    // session's: the registry the new bus starts would join the session's
    // bus instead, and leave its own without a registry (or end at once when
    // the session's already has one), so that no application shows there.
    std::string accessibility = " NO_AT_BRIDGE=1";
    // There are three cases. With an accessibility bus of its own, AT_SPI_BUS_ADDRESS is removed.
    // Without one, if the root window names a bus, that address is passed on explicitly. Otherwise
    // only NO_AT_BRIDGE=1 is set.
    if (options.accessibilityBus) {
        accessibility = " -u AT_SPI_BUS_ADDRESS NO_AT_BRIDGE=1";
    } else if (auto address = accessibilityBusAddress()) {
        accessibility = " AT_SPI_BUS_ADDRESS=" + shellQuoted(*address);
    }
    // The env prefix also unsets SESSION_MANAGER. It points the XDG config, cache and data folders
    // into the scratch folder, so the panel reads only the file written above.
    const std::string env = "env -u SESSION_MANAGER" + accessibility + " XDG_CONFIG_HOME=" + shellQuoted(config.string()) +
                            " XDG_CACHE_HOME=" + shellQuoted((scratch_.path() / "cache").string()) +
                            " XDG_DATA_HOME=" + shellQuoted((scratch_.path() / "data").string());
    if (!startBus(env, options.itemInThisProcess)) {
        return false;
    }
    // withBus is env plus the DBUS_SESSION_BUS_ADDRESS assignment; every process started after the
    // bus uses it.
    const std::string withBus = env + " " + environment();
    if (options.accessibilityBus && !startAccessibilityBus(withBus)) {
        return false;
    }
    if (!windowManager_.start(withBus + " xfwm4 --replace --compositor=" + (options.compositor ? "on" : "off") +
                              " >/dev/null 2>&1")) {
        failure_ = "xfwm4 did not start";
        return false;
    }
    if (!panelProcess_.start(withBus + " xfce4-panel --disable-wm-check >/dev/null 2>&1")) {
        failure_ = "xfce4-panel did not start";
        return false;
    }
    // Serving once the watcher has a host and the work area leaves the panel out.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    bool hosted = pumpUntil(
        [&] {
            // The panel's tray plugin is ready once the watcher reports that a host has
            // registered.
            auto registered = property(busAddress_, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                       "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered");
            return registered && registered->toBool();
        },
        hostTimeout);
    if (!hosted) {
        failure_ = "xfce4-panel never hosted StatusNotifierItems";
        return false;
    }
    QRect area;
    if (!pumpUntil(
            [&] {
                area = workArea();
                // The panel has taken its strip once the work area still spans the full screen
                // width but is shorter than the screen; an empty area means the property is not
                // yet set.
                return !area.isEmpty() && area.width() == screen.width() && area.height() < screen.height();
            },
            hostTimeout)) {
        failure_ = "the panel never reserved its strip of the screen";
        return false;
    }
    // The panel is the part of the screen outside the work area. On a 1920x1080 screen with a
    // 26-pixel top panel, the area's top is 26, giving (0,0,1920,26). For a bottom panel the
    // area's bottom is 1053, giving y 1054 and height 1079-1053 = 26.
    panel_ = area.top() > screen.top() ? QRect(screen.left(), screen.top(), screen.width(), area.top() - screen.top())
                                       : QRect(screen.left(), area.bottom() + 1, screen.width(),
                                               screen.bottom() - area.bottom());
    return true;
}

QRect ScopedTrayHost::panelIcon() const {
    if (panel_.isEmpty()) {
        return {};
    }
    // Grabs the panel's part of the root window (window id 0) and converts it to RGB32, so that
    // pixel() returns comparable QRgb values.
    QImage picture = QGuiApplication::primaryScreen()
                         ->grabWindow(0, panel_.x(), panel_.y(), panel_.width(), panel_.height())
                         .toImage()
                         .convertToFormat(QImage::Format_RGB32);
    // The panel's own colour, far right, where nothing sits; the icon is
    // whatever differs from it away from the panel's borders.
    const QRgb background = picture.pixel(picture.width() - 4, picture.height() / 2);
    // A pixel differs when the sum of its red, green and blue distances from the background
    // exceeds 60. For a background of (200,200,200), the pixel (170,180,190) sums to exactly 60
    // and does not count.
    auto differs = [&](QRgb pixel) {
        return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
                   std::abs(qBlue(pixel) - qBlue(background)) >
               60;
    };
    QRect found;
    // The top and bottom three rows are skipped, so the panel's border lines are not taken for the
    // icon. The result is the bounding box of every differing pixel, moved from picture
    // coordinates to screen coordinates.
    for (int y = 3; y < picture.height() - 3; ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (differs(picture.pixel(x, y))) {
                found |= QRect(x, y, 1, 1);
            }
        }
    }
    return found.isEmpty() ? QRect() : found.translated(panel_.topLeft());
}

namespace {

// labels and ids are index-aligned, as filled by collectLabels, and path is the menu's object path
// rather than the item's.
struct ItemMenu {
    QString service;
    QString path;
    QStringList labels;
    QList<int> ids;
};

std::optional<ItemMenu> readItemMenu(const std::string& busAddress) {
    auto item = registeredItem(busAddress);
    if (!item) {
        return std::nullopt;
    }
    auto menu = property(busAddress, item->first, item->second, "org.kde.StatusNotifierItem", "Menu");
    if (!menu) {
        return std::nullopt;
    }
    const QString path = qvariant_cast<QDBusObjectPath>(*menu).path();
    // An item can report the path "/NO_DBUSMENU", which is treated here the same as having no
    // menu.
    if (path.isEmpty() || path == "/NO_DBUSMENU") {
        return std::nullopt;
    }
    auto message = QDBusMessage::createMethodCall(item->first, path, "com.canonical.dbusmenu", "GetLayout");
    // GetLayout(parentId 0, recursionDepth -1, no property filter) asks for the whole tree from
    // the root. The reply carries a revision and then the layout, which is why the layout is
    // argument 1.
    message << 0 << -1 << QStringList();
    auto reply = call(busAddress, message);
    if (!reply || reply->arguments().size() < 2) {
        return std::nullopt;
    }
    ItemMenu result{item->first, path, {}, {}};
    collectLabels(qvariant_cast<QDBusArgument>(reply->arguments().at(1)), result.labels, true, &result.ids);
    return result;
}

} // namespace

bool ScopedTrayHost::chooseItemMenuRow(const QString& label) const {
    auto menu = readItemMenu(busAddress_);
    if (!menu || !menu->labels.contains(label)) {
        return false;
    }
    auto message = QDBusMessage::createMethodCall(menu->service, menu->path, "com.canonical.dbusmenu", "Event");
    // The id comes from the first row with this label, so when labels repeat, the first one is
    // chosen. The event data is a variant holding 0 and the timestamp is 0.
    message << menu->ids.at(menu->labels.indexOf(label)) << QStringLiteral("clicked")
            << QVariant::fromValue(QDBusVariant(QVariant(0))) << 0u;
    // Success means only that the item answered the Event call, not that anything changed.
    return call(busAddress_, message).has_value();
}

bool ScopedTrayHost::activateItem(QPoint at) const {
    auto item = registeredItem(busAddress_);
    if (!item) {
        return false;
    }
    auto message =
        QDBusMessage::createMethodCall(item->first, item->second, "org.kde.StatusNotifierItem", "Activate");
    // The point is passed as the x and y arguments of Activate; the item may use it as the
    // position for a window or menu it opens.
    message << at.x() << at.y();
    return call(busAddress_, message).has_value();
}

std::optional<QStringList> ScopedTrayHost::itemMenuLabels() const {
    if (auto menu = readItemMenu(busAddress_)) {
        return menu->labels;
    }
    return std::nullopt;
}

std::optional<QString> ScopedTrayHost::itemProperty(const QString& name) const {
    auto item = registeredItem(busAddress_);
    if (!item) {
        return std::nullopt;
    }
    auto value = property(busAddress_, item->first, item->second, "org.kde.StatusNotifierItem", name);
    if (!value) {
        return std::nullopt;
    }
    // Any other property is returned as QVariant::toString() gives it.
    if (name != "ToolTip") {
        return value->toString();
    }
    // (icon name, icon pixmaps, title, description): the title.
    const QDBusArgument tip = qvariant_cast<QDBusArgument>(*value);
    QString iconName;
    QString title;
    tip.beginStructure();
    tip >> iconName;
    tip.beginArray();
    while (!tip.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        tip.beginStructure();
        tip >> width >> height >> bytes;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title;
    return title;
}

std::optional<QRect> ScopedTrayHost::panelMenu() const {
    Xcb x;
    const xcb_atom_t type = x.atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t popupMenu = x.atom("_NET_WM_WINDOW_TYPE_POPUP_MENU");
    const xcb_atom_t dropdownMenu = x.atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
    // Only the root's direct children are examined, and the loop stops at the first one found.
    auto* tree = xcb_query_tree_reply(x.connection, xcb_query_tree(x.connection, x.root), nullptr);
    if (!tree) {
        return std::nullopt;
    }
    std::optional<QRect> shown;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !shown; ++i) {
        auto* attributes =
            xcb_get_window_attributes_reply(x.connection, xcb_get_window_attributes(x.connection, children[i]), nullptr);
        bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        // The panel's tray plugin runs in the panel's plugin wrapper.
        const QString owner = x.className(children[i]);
        // A window qualifies when it is viewable and its WM_CLASS mentions "panel" or "wrapper" in
        // either case.
        if (!viewable || !(owner.contains("panel", Qt::CaseInsensitive) || owner.contains("wrapper", Qt::CaseInsensitive))) {
            continue;
        }
        for (std::uint32_t value : x.cardinals(children[i], type, XCB_ATOM_ATOM)) {
            if (value == popupMenu || value == dropdownMenu) {
                auto* geometry =
                    xcb_get_geometry_reply(x.connection, xcb_get_geometry(x.connection, children[i]), nullptr);
                if (geometry) {
                    // The geometry is relative to the parent window, which here is the root, so
                    // the rectangle is in screen coordinates.
                    shown = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
                }
                std::free(geometry);
                break;
            }
        }
    }
    std::free(tree);
    return shown;
}

} // namespace testing_support
