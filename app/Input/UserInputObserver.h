#pragma once

#include "Input/InputEventObserver.h"

#include "platform/Events/EventMonitor.h"

#include <memory>
#include <optional>

// Watches the desktop's clicks, scrolls, key presses and drags for a
// recording through four global monitors, and hands each as an InputEvent
// to its handler; and, through a held-press monitor, the clicks held back
// before they come and those withdrawn. Scrolls and drags count only when
// they move more than movementThreshold points on either axis.
class UserInputObserver : public InputEventObserver {
public:
    static constexpr double movementThreshold = 5.0;

    UserInputObserver();
    ~UserInputObserver() override;
    UserInputObserver(const UserInputObserver&) = delete;
    UserInputObserver& operator=(const UserInputObserver&) = delete;

    const Handler& handler() const override { return state_->handler; }
    void setHandler(Handler handler) override { state_->handler = std::move(handler); }

    // Installs the monitors, replacing those of an earlier start.
    void start();
    void stop() override;

    const std::optional<platform::MonitorToken>& mouseObserver() const { return mouseObserver_; }
    const std::optional<platform::MonitorToken>& mouseScrollObserver() const { return mouseScrollObserver_; }
    const std::optional<platform::MonitorToken>& keyboardObserver() const { return keyboardObserver_; }
    const std::optional<platform::MonitorToken>& mouseDragObserver() const { return mouseDragObserver_; }
    const std::optional<platform::MonitorToken>& heldPressObserver() const { return heldPressObserver_; }

    // Whether a scroll or drag moved far enough to count.
    static bool scrollCounts(const platform::Event& event);
    static bool dragCounts(const platform::Event& event);

private:
    // What the monitors' callbacks reach, held weakly by them.
    struct State {
        Handler handler;
    };

    platform::MonitorToken install(platform::EventMask mask, InputEvent (*wrap)(const platform::Event&),
                                   bool (*counts)(const platform::Event&));
    // Hands the input to the handler, when there still is one.
    static void handOn(const std::weak_ptr<State>& weakState, const InputEvent& input);

    std::shared_ptr<platform::EventMonitor> monitor_;
    std::optional<platform::MonitorToken> mouseObserver_;
    std::optional<platform::MonitorToken> mouseScrollObserver_;
    std::optional<platform::MonitorToken> keyboardObserver_;
    std::optional<platform::MonitorToken> mouseDragObserver_;
    std::optional<platform::MonitorToken> heldPressObserver_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
