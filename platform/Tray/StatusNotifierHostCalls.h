#pragma once

#include "platform/Events/PanelInputOwnership.h"
#include "platform/Shared/SessionBus.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace platform {

// What the desktop's tray host asks of our StatusNotifierItem and its
// exported menu, read from a monitor connection of its own on the session
// bus: it sees the host's calls to our item's connection whatever part of
// Qt answers them (Qt's own adaptor ignores Scroll, and the menu's events
// reach no signal), and it can be read without waiting, so a caller can
// read what has arrived before it decides about an input. The connection
// only watches: a monitor can send nothing, answer nothing.
class StatusNotifierHostCalls : public QObject {
    Q_OBJECT
public:
    // The call's signal, and for a call on the item (itemCalled) what it
    // tells of the press it answers, its place in root pixels.
    using Handler = std::function<void(HostSignal, ItemCall)>;
    // Told once when watching could not start after all the tries (no
    // session bus, the item never on it, the bus refused a monitor).
    using GiveUpHandler = std::function<void()>;

    StatusNotifierHostCalls() = default;
    ~StatusNotifierHostCalls() override;

    // Finds this process's item on the bus and starts watching, off the main
    // thread; signals arrive through the handler on the main thread, and
    // from read() whenever it is called. Tries again a few times while the
    // item is not on the bus yet, then gives up.
    void start(Handler handler, GiveUpHandler gaveUp = {});
    bool watching() const { return bus_ != nullptr; }
    // Hands over the calls that have arrived; never waits.
    void read();

    // The item's signal for one method call (interface, member and the event
    // names it carries); nothing for calls that tell nothing of the user.
    static std::vector<HostSignal> signalsOf(const std::string& interface, const std::string& member,
                                             const std::vector<std::string>& eventIds);
    // What a call on the item (Activate, SecondaryActivate, ContextMenu,
    // Scroll) tells of its press; x and y where the call carries them.
    static ItemCall itemCallOf(const std::string& member, std::optional<Point> at);

private:
    // The monitor connection for the item's unique names; nothing when the
    // item is not on the bus or the bus refuses.
    static PrivateBus openMonitor(int timeoutMs);
    void attach(PrivateBus bus);

    void tryToOpen();

    Handler handler_;
    GiveUpHandler gaveUp_;
    PrivateBus bus_;
    QSocketNotifier* notifier_ = nullptr;
    int tries_ = 0;
};

} // namespace platform
