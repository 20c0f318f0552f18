#pragma once

#include "platform/Events/EventMonitor.h"

#include <string>
#include <vector>

namespace platform {

// Monitors fed by the test. Posting follows the desktop's rule: an event
// aimed at one of our own windows (hasWindow) reaches only local monitors,
// any other event only global monitors.
class FakeEventMonitor : public EventMonitor {
public:
    MonitorToken addGlobalMonitor(EventMask mask, GlobalMonitorHandler handler) override;
    MonitorToken addLocalMonitor(EventMask mask, LocalMonitorHandler handler) override;
    void removeMonitor(MonitorToken token) override;

    // Delivers the event; answers what the local monitors passed on (the
    // event itself for a global delivery).
    std::optional<Event> post(const Event& event);

    std::size_t globalMonitorCount() const { return registry_.globalCount(); }
    std::size_t localMonitorCount() const { return registry_.localCount(); }
    int removeCalls() const { return removeCalls_; }
    // Every token handed to removeMonitor, in order.
    const std::vector<MonitorToken>& removedTokens() const { return removed_; }

    // Ready-made events. Locations are global points (origin bottom left).
    static Event mouseDown(Point location, EventType type = EventType::leftMouseDown);
    static Event scroll(double deltaX, double deltaY, Point location = {});
    static Event drag(double deltaX, double deltaY, Point location = {},
                      EventType type = EventType::leftMouseDragged);
    static Event keyDown(std::string characters, std::uint64_t modifierFlags = 0, std::uint32_t keySym = 0);

private:
    MonitorRegistry registry_;
    int removeCalls_ = 0;
    std::vector<MonitorToken> removed_;
};

} // namespace platform
