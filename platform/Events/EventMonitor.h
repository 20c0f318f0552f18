#pragma once

#include "platform/Events/Event.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;

namespace platform {

class MonitorRegistry;

// Names an installed monitor and keeps it installed: dropping the token
// removes the monitor from the backend that issued it, as does handing it to
// that backend's removeMonitor first (the token is then spent, so nothing is
// removed twice). A token may outlive its backend. Moved, never copied; a
// spent token may be dropped on any thread.
class MonitorToken {
public:
    MonitorToken() = default;
    MonitorToken(MonitorToken&& other) noexcept;
    MonitorToken& operator=(MonitorToken&& other) noexcept;
    ~MonitorToken() { reset(); }
    // Removes the monitor now; a spent token does nothing.
    void reset();

    // The monitor's number within the backend that issued it.
    std::uint64_t id = 0;

private:
    friend class MonitorRegistry;
    struct Issuer;
    MonitorToken(std::uint64_t number, std::weak_ptr<Issuer> issuer) : id(number), issuer_(std::move(issuer)) {}

    std::weak_ptr<Issuer> issuer_;
};

// Sees an event meant for another application; it cannot change or stop it.
using GlobalMonitorHandler = std::function<void(const Event&)>;
// Sees an event meant for one of our own windows before the window gets it;
// answers the event to pass on, or nothing to swallow it.
using LocalMonitorHandler = std::function<std::optional<Event>(const Event&)>;

// Hears of a button press that global monitors get only once it is known
// whose it is (statusItemOnPanel: a press on a panel may be one on our own
// item): `held` as the press is read, the event bearing its heldPress number;
// then either the event reaches the global monitors with that number, or
// `withdrawn` hears the number: the press was made on our item and no global
// monitor will see it. Whoever keeps something for a held press (a picture
// of the screen as it was) keeps it until one of the two.
struct HeldPressMonitor {
    std::function<void(const Event& press)> held;
    std::function<void(std::uint64_t heldPress)> withdrawn;
};

// Global and local input monitors, kept in a MonitorRegistry.
class EventMonitor {
public:
    virtual ~EventMonitor() = default;
    virtual MonitorToken addGlobalMonitor(EventMask mask, GlobalMonitorHandler handler) = 0;
    virtual MonitorToken addLocalMonitor(EventMask mask, LocalMonitorHandler handler) = 0;
    // A backend that hands every press on as it reads it holds none: its
    // token is spent from the start and the monitor hears nothing.
    virtual MonitorToken addHeldPressMonitor(HeldPressMonitor monitor) {
        (void)monitor;
        return {};
    }
    // Removes the token's monitor now and spends the token. A spent token, or
    // one another backend issued, is left as it is.
    virtual void removeMonitor(MonitorToken& token) = 0;
    // Hands the monitors the input that has reached the process but is not
    // read yet. A caller acting on news of a click that came another way (a
    // tray host's activation over D-Bus) calls it first: that news can
    // overtake the click's own input, and the monitors must see the click
    // before what the news leads to. Main thread; not from inside a handler.
    virtual void deliverArrivedInput() {}
    // The application's tray item is a StatusNotifierItem, drawn by a host in
    // its own panel: from now on what is done with the item there is told
    // from the rest of the input on panels, and global monitors do not see it.
    virtual void statusItemOnPanel() {}
    // A key press Qt gave one of our own windows, read exactly as the global
    // monitors read presses (the same keyboard map, key text and modifier
    // flags), so that a shortcut recorded in our window is the one they
    // match. Nothing when this backend reads no keyboard map. Main thread.
    virtual std::optional<Event> keyDownEvent(const QKeyEvent&) const { return std::nullopt; }

    // The process's monitors; the entry point installs the live ones. Until
    // then monitors can be added and removed but see nothing.
    static EventMonitor& shared();
    // The same instance, for a caller that must reach it again later.
    static std::shared_ptr<EventMonitor> sharedPointer();
    static std::shared_ptr<EventMonitor> install(std::shared_ptr<EventMonitor> monitor);
};

// The monitors of one backend and the rules of delivery, shared by the live
// backend and the fake: monitors are called in the order they were added, a
// monitor removed during a delivery is not called any more, and one added
// during a delivery first sees the next event. Adding, removing and
// delivering check that they run on the main thread.
class MonitorRegistry {
public:
    // removed runs after a monitor was removed, by removeMonitor or by its
    // dropped token, with the monitor's number.
    explicit MonitorRegistry(std::function<void(std::uint64_t id)> removed = {});
    ~MonitorRegistry();
    MonitorRegistry(const MonitorRegistry&) = delete;
    MonitorRegistry& operator=(const MonitorRegistry&) = delete;

    MonitorToken addGlobal(EventMask mask, GlobalMonitorHandler handler);
    MonitorToken addLocal(EventMask mask, LocalMonitorHandler handler);
    MonitorToken addHeldPress(HeldPressMonitor monitor);
    // Removes the token's monitor and spends the token; false when this
    // registry did not issue it or it was spent already.
    bool remove(MonitorToken& token);

    std::size_t globalCount() const;
    std::size_t localCount() const;
    // The union of the global monitors' masks.
    EventMask globalMask() const;
    EventMask localMask() const;

    void deliverGlobal(const Event& event);
    // Runs the event through the matching local monitors; nothing when one swallowed it.
    std::optional<Event> deliverLocal(const Event& event);
    // Tells the held-press monitors of a press held back, or withdrawn.
    void deliverHeld(const Event& press);
    void deliverWithdrawn(std::uint64_t heldPress);

private:
    enum class Kind { global, local, heldPress };
    struct Entry {
        EventMask mask = 0;
        Kind kind = Kind::global;
        // Shared so that a handler removed while it runs stays alive until it returns.
        std::shared_ptr<GlobalMonitorHandler> globalHandler;
        std::shared_ptr<LocalMonitorHandler> localHandler;
        std::shared_ptr<HeldPressMonitor> heldPress;
    };
    MonitorToken add(Entry entry);
    std::size_t count(Kind kind) const;
    EventMask mask(Kind kind) const;
    // Runs visit over the monitors of the kind that take the event type's
    // bit, in the order they were added, until it answers false; a monitor
    // removed by an earlier one's handler is passed over.
    template <typename Visit>
    void forEach(Kind kind, EventMask bit, Visit visit);
    friend class MonitorToken;
    MonitorToken issue(std::uint64_t id);
    bool removeId(std::uint64_t id);

    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t nextId_ = 1;
    std::function<void(std::uint64_t)> removed_;
    // What the tokens reach this registry through; cut when it goes.
    std::shared_ptr<MonitorToken::Issuer> issuer_;
};

} // namespace platform
