#pragma once

#include "platform/Media/SampleBuffer.h"
#include "platform/ScreenCapture/PixelRect.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// Decides at each of a stream's ticks whether it grabs a new picture or
// repeats its last one. Unchanged content (nothing damaged in the area, or a
// grab equal to the last picture) gives a repeat of the last picture
// (PixelBuffer::repeating): no grab, no conversion, no encode, and its time
// still moves on. With nothing damaged the area is still grabbed and
// compared once a second, in case something drew without telling. One
// thread at a time.
class FrameRepeater {
public:
    using Clock = std::chrono::steady_clock;
    // Reads the area, at the stream's size; null when the read failed.
    using Grab = std::function<std::shared_ptr<const PixelBuffer>()>;

    explicit FrameRepeater(Clock::time_point start);

    // This tick's frame for `area` (root pixels). `damage` is what was drawn
    // since the last tick (empty: nothing; none: the server cannot tell, so
    // everything may have changed). Null when the grab failed: the tick has
    // no frame, and the next one grabs whatever the damage says.
    std::shared_ptr<const PixelBuffer> next(const std::optional<PixelRect>& damage, const PixelRect& area,
                                            Clock::time_point now, const Grab& grab);

private:
    // The last frame with a picture of its own, the area it shows, and
    // whether the next tick must grab whatever the damage says.
    std::shared_ptr<const PixelBuffer> shown_;
    PixelRect shownArea_;
    bool grabNext_ = true;
    Clock::time_point nextStillCheck_;
};

} // namespace platform
