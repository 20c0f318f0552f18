#pragma once

#include "platform/Events/Event.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace platform {

// Names an installed monitor; hand it back to remove the monitor.
struct MonitorToken {
    std::uint64_t id = 0;
    friend bool operator==(MonitorToken, MonitorToken) = default;
};

// Sees an event meant for another application; it cannot change or stop it.
using GlobalMonitorHandler = std::function<void(const Event&)>;
// Sees an event meant for one of our own windows before the window gets it;
// answers the event to pass on, or nothing to swallow it.
using LocalMonitorHandler = std::function<std::optional<Event>(const Event&)>;

// Global and local input monitors. Monitors are added, removed and called on
// the main thread only.
class EventMonitor {
public:
    virtual ~EventMonitor() = default;
    virtual MonitorToken addGlobalMonitor(EventMask mask, GlobalMonitorHandler handler) = 0;
    virtual MonitorToken addLocalMonitor(EventMask mask, LocalMonitorHandler handler) = 0;
    // Removing a token twice, or one that was never given out, does nothing.
    virtual void removeMonitor(MonitorToken token) = 0;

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
// during a delivery first sees the next event.
class MonitorRegistry {
public:
    MonitorToken addGlobal(EventMask mask, GlobalMonitorHandler handler);
    MonitorToken addLocal(EventMask mask, LocalMonitorHandler handler);
    bool remove(MonitorToken token);

    std::size_t globalCount() const;
    std::size_t localCount() const;
    // The union of the global monitors' masks.
    EventMask globalMask() const;
    EventMask localMask() const;

    void deliverGlobal(const Event& event);
    // Runs the event through the matching local monitors; nothing when one swallowed it.
    std::optional<Event> deliverLocal(const Event& event);

private:
    struct Entry {
        EventMask mask = 0;
        bool global = true;
        // Shared so that a handler removed while it runs stays alive until it returns.
        std::shared_ptr<GlobalMonitorHandler> globalHandler;
        std::shared_ptr<LocalMonitorHandler> localHandler;
    };
    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t nextId_ = 1;
};

} // namespace platform
