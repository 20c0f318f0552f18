#pragma once

#include "Input/InputEvent.h"

#include <functional>

// What a recording holds of its input observer.
class InputEventObserver {
public:
    using Handler = std::function<void(const InputEvent&)>;

    virtual ~InputEventObserver() = default;
    virtual const Handler& handler() const = 0;
    virtual void setHandler(Handler handler) = 0;
    // Removes the monitors.
    virtual void stop() = 0;
};
