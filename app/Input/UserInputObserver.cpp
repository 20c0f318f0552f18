/*
 * Installs global monitors for clicks, scrolls, key presses and drags, plus a held-press monitor,
 * on the shared event monitor, and forwards each accepted event to the current handler. Every
 * callback holds the State only weakly, so a callback that fires after the observer is gone does
 * nothing. start must run on the main thread and first removes any earlier monitors. stop, which
 * the destructor also calls, removes them through the monitor that issued them.
 */
#include "Input/UserInputObserver.h"

#include "platform/Dispatch/AssertMain.h"

#include <cmath>
#include <utility>

namespace {

bool always(const platform::Event&) { return true; }

} // namespace

UserInputObserver::UserInputObserver() = default;

UserInputObserver::~UserInputObserver() { stop(); }

bool UserInputObserver::scrollCounts(const platform::Event& event) {
    // The test is strictly greater: a scroll of exactly 5 points on both axes is dropped, while
    // 5.1 on either axis is enough.
    return std::fabs(event.scrollingDeltaX) > movementThreshold || std::fabs(event.scrollingDeltaY) > movementThreshold;
}

bool UserInputObserver::dragCounts(const platform::Event& event) {
    return std::fabs(event.deltaX) > movementThreshold || std::fabs(event.deltaY) > movementThreshold;
}

void UserInputObserver::start() {
    platform::assertMain();
    // Without this, a second start would overwrite the tokens and leave the first monitors
    // installed with no token left to remove them.
    stop();
    monitor_ = platform::EventMonitor::sharedPointer();
    mouseObserver_ = install(platform::EventMasks::anyMouseDown, &InputEvent::mouseClickDown, &always);
    mouseScrollObserver_ = install(platform::EventMasks::scrollWheel, &InputEvent::mouseScroll, &scrollCounts);
    keyboardObserver_ = install(platform::EventMasks::keyDown, &InputEvent::keyboardKeyDown, &always);
    mouseDragObserver_ = install(platform::EventMasks::anyMouseDragged, &InputEvent::mouseDrag, &dragCounts);
    // The held-press callbacks capture the same weak State as install's callbacks.
    std::weak_ptr<State> weakState = state_;
    heldPressObserver_ = monitor_->addHeldPressMonitor(
        {.held = [weakState](const platform::Event& press) { handOn(weakState, InputEvent::mouseClickHeld(press)); },
         .withdrawn = [weakState](std::uint64_t press) { handOn(weakState, InputEvent::mouseClickWithdrawn(press)); }});
}

void UserInputObserver::stop() {
    platform::assertMain();
    // The monitor that issued the tokens, even when another was installed since.
    auto monitor = std::exchange(monitor_, nullptr);
    if (!monitor) {
        return;
    }
    // Each token is removed only if it is set, and is then cleared. A second stop finds monitor_
    // null and returns early.
    for (auto* token :
         {&keyboardObserver_, &mouseObserver_, &mouseScrollObserver_, &mouseDragObserver_, &heldPressObserver_}) {
        if (*token) {
            monitor->removeMonitor(**token);
            token->reset();
        }
    }
}

platform::MonitorToken UserInputObserver::install(platform::EventMask mask, InputEvent (*wrap)(const platform::Event&),
                                                  bool (*counts)(const platform::Event&)) {
    std::weak_ptr<State> weakState = state_;
    // wrap and counts are plain function pointers and the lambda captures no this, so the callback
    // does not depend on the observer's lifetime.
    return monitor_->addGlobalMonitor(mask, [weakState, wrap, counts](const platform::Event& event) {
        if (counts(event)) {
            handOn(weakState, wrap(event));
        }
    });
}

void UserInputObserver::handOn(const std::weak_ptr<State>& weakState, const InputEvent& input) {
    auto state = weakState.lock();
    if (!state || !state->handler) {
        return;
    }
    // A copy, so a handler that replaces itself finishes its own call.
    auto handler = state->handler;
    handler(input);
}
