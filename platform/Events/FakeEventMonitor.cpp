/*
 * Stands in for the live monitors in tests. Every add and remove goes to one MonitorRegistry, and
 * the test drives delivery itself: it posts events, holds or withdraws presses, or queues arrivals
 * that deliverArrivedInput posts later. The registry's removal callback appends to removed_, which
 * is declared before registry_ and so exists for the registry's whole life.
 */
#include "platform/Events/FakeEventMonitor.h"

#include "platform/Events/LocalEventTranslator.h"

#include <QKeyEvent>

namespace platform {

FakeEventMonitor::FakeEventMonitor() : registry_([this](std::uint64_t id) { removed_.push_back({id}); }) {}

FakeEventMonitor::~FakeEventMonitor() = default;

void FakeEventMonitor::useKeyboard(std::shared_ptr<const XkbKeyboard> keyboard) {
    // The translator keeps a raw pointer to the keyboard, so it is dropped before the keyboard it
    // points at is replaced. With no keyboard it stays empty, and keyDownEvent answers nothing.
    translator_.reset();
    keyboard_ = std::move(keyboard);
    if (keyboard_) {
        translator_ = std::make_unique<LocalEventTranslator>(keyboard_.get(), noCoreKeys_, 10.0);
    }
}

std::optional<Event> FakeEventMonitor::keyDownEvent(const QKeyEvent& key) const {
    // A press without a scan code cannot be looked up in the keyboard, so it answers nothing too.
    if (!translator_ || key.nativeScanCode() == 0) {
        return std::nullopt;
    }
    return translator_->keyDownEvent(key);
}

MonitorToken FakeEventMonitor::addGlobalMonitor(EventMask mask, GlobalMonitorHandler handler) {
    return registry_.addGlobal(mask, std::move(handler));
}

MonitorToken FakeEventMonitor::addLocalMonitor(EventMask mask, LocalMonitorHandler handler) {
    return registry_.addLocal(mask, std::move(handler));
}

MonitorToken FakeEventMonitor::addHeldPressMonitor(HeldPressMonitor monitor) {
    return registry_.addHeldPress(std::move(monitor));
}

void FakeEventMonitor::removeMonitor(MonitorToken& token) { registry_.remove(token); }

Event FakeEventMonitor::hold(Event press) {
    // Numbers count up from 1 for each fake: the first hold gets 1, the next 2.
    press.heldPress = ++lastHeldPress_;
    registry_.deliverHeld(press);
    return press;
}

void FakeEventMonitor::withdraw(const Event& press) { registry_.deliverWithdrawn(press.heldPress); }

std::optional<Event> FakeEventMonitor::post(const Event& event) {
    if (event.hasWindow) {
        return registry_.deliverLocal(event);
    }
    registry_.deliverGlobal(event);
    return event;
}

void FakeEventMonitor::deliverArrivedInput() {
    // The queue is moved out and cleared before posting. An event that a handler passes to arrive
    // during this loop waits for the next call and is not posted now.
    auto arrived = std::move(arrived_);
    arrived_.clear();
    for (const auto& event : arrived) {
        post(event);
    }
}

Event FakeEventMonitor::mouseDown(Point location, EventType type) {
    Event event;
    event.type = type;
    event.locationInWindow = location;
    // Buttons are numbered as LocalEventTranslator numbers them: 0 for a left press, 1 for a right
    // one, 2 for any other type.
    event.buttonNumber = type == EventType::leftMouseDown ? 0 : type == EventType::rightMouseDown ? 1 : 2;
    return event;
}

Event FakeEventMonitor::scroll(double deltaX, double deltaY, Point location) {
    Event event;
    event.type = EventType::scrollWheel;
    event.locationInWindow = location;
    event.scrollingDeltaX = deltaX;
    event.scrollingDeltaY = deltaY;
    return event;
}

Event FakeEventMonitor::drag(double deltaX, double deltaY, Point location, EventType type) {
    Event event;
    event.type = type;
    event.locationInWindow = location;
    event.deltaX = deltaX;
    event.deltaY = deltaY;
    return event;
}

Event FakeEventMonitor::keyDown(std::string characters, std::uint64_t modifierFlags, std::uint32_t keySym,
                                std::string shiftOnlyCharacters) {
    Event event;
    event.type = EventType::keyDown;
    event.characters = std::move(characters);
    event.shiftOnlyCharacters = std::move(shiftOnlyCharacters);
    event.modifierFlags = modifierFlags;
    event.keySym = keySym;
    return event;
}

} // namespace platform
