#pragma once

#include "platform/ScreenCapture/Coordinates.h"

#include <functional>
#include <mutex>
#include <optional>

namespace platform {

// The desktop's coordinate space, asked of its source once and kept until
// the screens change: reading it costs the source several X round trips,
// too many for every input event. Any thread.
class CoordinateSpaceCache {
public:
    using Source = std::function<CoordinateSpace()>;

    explicit CoordinateSpaceCache(Source source) : source_(std::move(source)) {}

    CoordinateSpace get() {
        std::lock_guard lock(mutex_);
        if (!space_) {
            space_ = source_();
        }
        return *space_;
    }

    // The screens changed: the next get() asks the source again.
    void invalidate() {
        std::lock_guard lock(mutex_);
        space_.reset();
    }

private:
    Source source_;
    std::mutex mutex_;
    std::optional<CoordinateSpace> space_;
};

} // namespace platform
