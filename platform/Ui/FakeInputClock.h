#pragma once

#include "platform/Ui/InputClock.h"

namespace platform {

// An input clock the test sets; it tells no time until it is set.
class FakeInputClock : public InputClock {
public:
    std::optional<Time> now() override { return now_; }
    void set(std::optional<Time> time) { now_ = time; }

private:
    std::optional<Time> now_;
};

} // namespace platform
