#pragma once

#include "platform/Events/EventMonitor.h"
#include "platform/Events/XkbKeyboard.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class LocalEventTranslator;

// Monitors fed by the test. Posting follows the desktop's rule: an event
// aimed at one of our own windows (hasWindow) reaches only local monitors,
// any other event only global monitors.
class FakeEventMonitor : public EventMonitor {
public:
    // A removed monitor's number.
    struct Removal {
        std::uint64_t id = 0;
    };

    FakeEventMonitor();
    ~FakeEventMonitor() override;

    MonitorToken addGlobalMonitor(EventMask mask, GlobalMonitorHandler handler) override;
    MonitorToken addLocalMonitor(EventMask mask, LocalMonitorHandler handler) override;
    MonitorToken addHeldPressMonitor(HeldPressMonitor monitor) override;
    void removeMonitor(MonitorToken& token) override;

    // Holds a press back, as the panel's filter holds one: the held-press
    // monitors hear of it, and the answer bears its number; post it later to
    // hand it on, or withdraw it.
    Event hold(Event press);
    void withdraw(const Event& press);

    // Delivers the event; answers what the local monitors passed on (the
    // event itself for a global delivery).
    std::optional<Event> post(const Event& event);
    // Keeps the event as input that has reached the process unread, until
    // deliverArrivedInput (or the test) posts it.
    void arrive(const Event& event) { arrived_.push_back(event); }
    void deliverArrivedInput() override;
    // Reads our windows' key presses through the keyboard, as the live
    // monitors do (nothing without one, as offscreen).
    void useKeyboard(std::shared_ptr<const XkbKeyboard> keyboard);
    std::optional<Event> keyDownEvent(const QKeyEvent& key) const override;

    std::size_t globalMonitorCount() const { return registry_.globalCount(); }
    std::size_t localMonitorCount() const { return registry_.localCount(); }
    // Monitors removed, by removeMonitor or by a dropped token.
    int removeCalls() const { return static_cast<int>(removed_.size()); }
    // Every monitor removed, in order.
    const std::vector<Removal>& removedTokens() const { return removed_; }

    // Ready-made events. Locations are global points (origin bottom left).
    static Event mouseDown(Point location, EventType type = EventType::leftMouseDown);
    static Event scroll(double deltaX, double deltaY, Point location = {});
    static Event drag(double deltaX, double deltaY, Point location = {},
                      EventType type = EventType::leftMouseDragged);
    static Event keyDown(std::string characters, std::uint64_t modifierFlags = 0, std::uint32_t keySym = 0,
                         std::string shiftOnlyCharacters = {});

private:
    std::vector<Removal> removed_;
    std::vector<Event> arrived_;
    std::uint64_t lastHeldPress_ = 0;
    MonitorRegistry registry_;
    std::shared_ptr<const XkbKeyboard> keyboard_;
    CoreKeyMap noCoreKeys_;
    std::unique_ptr<LocalEventTranslator> translator_;
};

} // namespace platform
