#pragma once

#include "FlowWindows.h"
#include "Shared/ScreenEnvironment.h"

#include "platform/Geometry/Geometry.h"
#include "platform/ScreenCapture/ScreenCapture.h"

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The countdown windows shown before a recording starts: each covers what is
// about to be recorded, and the end of any count closes them all.
class CountdownController : public std::enable_shared_from_this<CountdownController> {
public:
    // The countdown view counting down from `number`; `close` ends it.
    using CounterView = std::function<QWidget*(const ScreenEnvironment&, std::function<void()> close, int number)>;

    // `environment` outlives the controller (its owner holds both).
    static std::shared_ptr<CountdownController> make(const ScreenEnvironment& environment, CounterView counterView);

    // Opens a countdown over the rectangle (bottom-left screen points).
    // Without a compositor it shows a picture of what it covers, `covered`
    // (none: the countdown stays translucent), and appears once that picture
    // is taken.
    void show(const platform::Rect& appKitFrame, std::optional<platform::CaptureSource> covered);
    // Closes every countdown on the next turn of the main queue.
    void closeWindows() { windows_.closeLater(); }

    const FlowWindows& windows() const { return windows_; }

private:
    CountdownController(const ScreenEnvironment& environment, CounterView counterView)
        : environment_(environment), counterView_(std::move(counterView)) {}

    const ScreenEnvironment& environment_;
    CounterView counterView_;
    FlowWindows windows_;
};
