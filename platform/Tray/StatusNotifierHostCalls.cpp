/*
 * Watches the calls a tray host makes on this process's status item and its menu, and turns them
 * into HostSignal values for a handler. start runs openMonitor on a pool thread: it opens a
 * separate session bus connection, finds the other connections owned by this process, and asks the
 * bus to make the new connection a monitor of method calls sent to them on the item and menu
 * interfaces. Back on the main thread, attach watches the connection's socket and read pops each
 * monitored call, maps it through signalsOf and itemCallOf and hands every signal to the handler.
 * A failed open is retried a few times before the give-up handler runs.
 */
#include "platform/Tray/StatusNotifierHostCalls.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Shared/BusMessage.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <utility>

namespace platform {

namespace {

// Applies to each blocking call in openMonitor, so one attempt can take several of these timeouts.
constexpr int setupTimeoutMs = 2000;
// tries_ counts failures from 0, and a retry follows while ++tries_ < 5: the fifth failed attempt,
// about four seconds after the first, calls the give-up handler.
constexpr int triesWhileTheItemIsMissing = 5;
constexpr int retryDelayMs = 1000;
constexpr const char* itemInterface = "org.kde.StatusNotifierItem";
constexpr const char* menuInterface = "com.canonical.dbusmenu";

// Returns nothing unless the reply's first argument is an array, and stops at the first element
// that is not a string.
std::vector<std::string> stringArray(DBusMessage* reply) {
    std::vector<std::string> values;
    DBusMessageIter iter;
    if (!dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
        return values;
    }
    DBusMessageIter item;
    dbus_message_iter_recurse(&iter, &item);
    while (dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING) {
        if (auto text = readString(&item)) {
            values.push_back(*text);
        }
        dbus_message_iter_next(&item);
    }
    return values;
}

// The event names a dbusmenu Event (i s v u) or EventGroup (a(isvu)) carries.
std::vector<std::string> eventIds(DBusMessage* message, bool group) {
    std::vector<std::string> ids;
    DBusMessageIter iter;
    if (!dbus_message_iter_init(message, &iter)) {
        return ids;
    }
    // Skips the leading int32 id and keeps the string name after it; a struct that does not start
    // with an int32 adds nothing.
    auto readOne = [&](DBusMessageIter* fields) {
        if (dbus_message_iter_get_arg_type(fields) != DBUS_TYPE_INT32) {
            return;
        }
        dbus_message_iter_next(fields);
        if (auto id = readString(fields)) {
            ids.push_back(*id);
        }
    };
    if (!group) {
        readOne(&iter);
        return ids;
    }
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
        return ids;
    }
    DBusMessageIter events;
    dbus_message_iter_recurse(&iter, &events);
    while (dbus_message_iter_get_arg_type(&events) == DBUS_TYPE_STRUCT) {
        DBusMessageIter fields;
        dbus_message_iter_recurse(&events, &fields);
        readOne(&fields);
        dbus_message_iter_next(&events);
    }
    return ids;
}

// The x and y an item call carries first (Activate, SecondaryActivate and
// ContextMenu: two int32).
std::optional<Point> placeOf(DBusMessage* message) {
    DBusMessageIter iter;
    if (!dbus_message_iter_init(message, &iter)) {
        return std::nullopt;
    }
    auto x = readBasic<dbus_int32_t>(&iter, DBUS_TYPE_INT32);
    if (!x || !dbus_message_iter_next(&iter)) {
        return std::nullopt;
    }
    auto y = readBasic<dbus_int32_t>(&iter, DBUS_TYPE_INT32);
    if (!y) {
        return std::nullopt;
    }
    return Point{static_cast<double>(*x), static_cast<double>(*y)};
}

} // namespace

StatusNotifierHostCalls::~StatusNotifierHostCalls() { delete notifier_; }

// Event and EventGroup give one signal per "opened" or "closed" name, in order, and ignore other
// names: ["clicked", "opened"] yields a single menuOpened. Scroll counts as an item call too.
std::vector<HostSignal> StatusNotifierHostCalls::signalsOf(const std::string& interface, const std::string& member,
                                                           const std::vector<std::string>& events) {
    std::vector<HostSignal> found;
    if (interface == itemInterface) {
        if (member == "Activate" || member == "SecondaryActivate" || member == "ContextMenu" || member == "Scroll") {
            found.push_back(HostSignal::itemCalled);
        }
    } else if (interface == menuInterface) {
        if (member == "AboutToShow" || member == "AboutToShowGroup") {
            found.push_back(HostSignal::menuAboutToShow);
        } else if (member == "Event" || member == "EventGroup") {
            for (const auto& event : events) {
                if (event == "opened") {
                    found.push_back(HostSignal::menuOpened);
                } else if (event == "closed") {
                    found.push_back(HostSignal::menuClosed);
                }
            }
        }
    }
    return found;
}

ItemCall StatusNotifierHostCalls::itemCallOf(const std::string& member, std::optional<Point> at) {
    ItemCall call;
    if (member == "Scroll") {
        call.answers = ItemCall::Answers::scroll;
        return call;
    }
    // Activate, and any other item member reaching here, counts as a left click.
    call.answers = member == "SecondaryActivate" ? ItemCall::Answers::middleClick
                   : member == "ContextMenu"     ? ItemCall::Answers::rightClick
                                                 : ItemCall::Answers::leftClick;
    call.at = at;
    return call;
}

// Runs on a pool thread and blocks; returns null on any failure, including when no connection of
// this process is found yet.
PrivateBus StatusNotifierHostCalls::openMonitor(int timeoutMs) {
    PrivateBus bus = openSessionBus(timeoutMs);
    if (!bus) {
        return nullptr;
    }
    // The item lives on one of this process's connections (Qt registers it
    // under the connection's unique name, older versions under a well-known
    // name the connection owns); the rules below cover all of them.
    auto list = newMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames");
    BusMessage names = list ? callBlocking(bus.get(), list.get(), timeoutMs) : nullptr;
    if (!names) {
        return nullptr;
    }
    const char* self = dbus_bus_get_unique_name(bus.get());
    std::vector<std::string> owners;
    for (const auto& name : stringArray(names.get())) {
        // Only unique names (starting with ':') are asked about, and this monitoring connection is
        // skipped.
        if (name.empty() || name[0] != ':' || (self && name == self)) {
            continue;
        }
        auto ask = newMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixProcessID");
        const char* text = name.c_str();
        if (!ask || !dbus_message_append_args(ask.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
            continue;
        }
        // A connection counts as ours when the bus reports our process id for it.
        if (BusMessage answer = callBlocking(bus.get(), ask.get(), timeoutMs)) {
            DBusMessageIter iter;
            if (dbus_message_iter_init(answer.get(), &iter) &&
                readBasic<dbus_uint32_t>(&iter, DBUS_TYPE_UINT32) == static_cast<dbus_uint32_t>(::getpid())) {
                owners.push_back(name);
            }
        }
    }
    if (owners.empty()) {
        return nullptr;
    }
    // A rule's destination matches calls sent to any name the connection owns.
    std::vector<std::string> rules;
    // Two rules per owner: with owners :1.5 and :1.9 there are four rules, one per owner and
    // interface.
    for (const auto& owner : owners) {
        for (const char* interface : {itemInterface, menuInterface}) {
            rules.push_back("type='method_call',destination='" + owner + "',interface='" + interface + "'");
        }
    }
    auto become = newMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                                "BecomeMonitor");
    if (!become) {
        return nullptr;
    }
    DBusMessageIter args;
    DBusMessageIter array;
    dbus_message_iter_init_append(become.get(), &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array);
    for (const auto& rule : rules) {
        const char* text = rule.c_str();
        dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &text);
    }
    dbus_message_iter_close_container(&args, &array);
    dbus_uint32_t flags = 0;
    // BecomeMonitor takes the rule array and a uint32 of flags, here 0.
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &flags);
    // Once this succeeds the connection only receives the messages its rules match.
    if (!callBlocking(bus.get(), become.get(), timeoutMs)) {
        return nullptr;
    }
    return bus;
}

void StatusNotifierHostCalls::start(Handler handler, GiveUpHandler gaveUp) {
    // Resets the retry count, so each start gets the full number of tries.
    platform::assertMain();
    handler_ = std::move(handler);
    gaveUp_ = std::move(gaveUp);
    tries_ = 0;
    tryToOpen();
}

void StatusNotifierHostCalls::tryToOpen() {
    QPointer<StatusNotifierHostCalls> self(this);
    // The blocking work stays off the main thread; self is only read on the main thread, where it
    // is null once this object is gone.
    Dispatch::pool().async([self] {
        // Held in a shared_ptr so the result can be moved out on the main thread.
        auto bus = std::make_shared<PrivateBus>(openMonitor(setupTimeoutMs));
        Dispatch::onMain([self, bus] {
            if (!self) {
                return;
            }
            if (*bus) {
                self->attach(std::move(*bus));
            } else if (++self->tries_ < triesWhileTheItemIsMissing) {
                QTimer::singleShot(retryDelayMs, self.data(), [self] {
                    if (self) {
                        self->tryToOpen();
                    }
                });
            } else if (auto gaveUp = std::exchange(self->gaveUp_, {})) {
                gaveUp();
            }
        });
    });
}

void StatusNotifierHostCalls::attach(PrivateBus bus) {
    int fd = -1;
    // Without a socket to watch the bus is released here: no calls are reported and neither a
    // retry nor the give-up handler follows.
    if (!dbus_connection_get_unix_fd(bus.get(), &fd) || fd < 0) {
        return;
    }
    bus_ = std::move(bus);
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { read(); });
    // Reads at once, since messages may already be buffered and the notifier fires only when the
    // socket gets new data.
    read();
}

void StatusNotifierHostCalls::read() {
    if (!bus_) {
        return;
    }
    // A timeout of 0 keeps this from blocking; false means the connection is gone.
    if (!dbus_connection_read_write(bus_.get(), 0)) {
        // The bus went away: nothing more will come.
        notifier_->setEnabled(false);
        bus_.reset();
        return;
    }
    // Drains every queued message on each wake-up; each popped message is owned by its BusMessage.
    while (BusMessage message{dbus_connection_pop_message(bus_.get())}) {
        // Replies and signals that reach the monitor are skipped; only calls are mapped.
        if (dbus_message_get_type(message.get()) != DBUS_MESSAGE_TYPE_METHOD_CALL) {
            continue;
        }
        const char* interface = dbus_message_get_interface(message.get());
        const char* member = dbus_message_get_member(message.get());
        if (!interface || !member) {
            continue;
        }
        // Event names are parsed only for Event and EventGroup, the only members whose names
        // signalsOf reads.
        const bool events = std::strcmp(member, "Event") == 0 || std::strcmp(member, "EventGroup") == 0;
        const auto ids = events ? eventIds(message.get(), std::strcmp(member, "EventGroup") == 0)
                                : std::vector<std::string>{};
        for (HostSignal signal : signalsOf(interface, member, ids)) {
            // A place is read only for item calls; menu signals get a default ItemCall.
            const ItemCall call =
                signal == HostSignal::itemCalled ? itemCallOf(member, placeOf(message.get())) : ItemCall{};
            if (handler_) {
                handler_(signal, call);
            }
        }
    }
}

} // namespace platform
