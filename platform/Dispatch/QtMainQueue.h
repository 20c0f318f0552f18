#pragma once

#include "platform/Dispatch/Dispatch.h"

namespace platform {

// The main queue on Qt's event loop. Needs a Q(Core)Application created on
// the main thread before first use.
class QtMainQueue : public MainQueue {
public:
    void async(Task task) override;
    void asyncAfter(Duration delay, Task task) override;
    bool isCurrent() const override;
    std::unique_ptr<RepeatingTimer> scheduleRepeating(Duration interval, Task tick) override;
};

} // namespace platform
