#include "platform/ScreenCapture/FrameRepeater.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace platform {
namespace {

// With nothing damaged, the picture is still grabbed and compared this often,
// in case something drew without telling.
constexpr auto kStillCheck = std::chrono::seconds(1);

// Whether rows [top, top + count) of two frames of one size hold the same pixels.
bool sameRows(const PixelBuffer& a, const PixelBuffer& b, int top, int count) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return false;
    }
    top = std::clamp(top, 0, a.height());
    int end = std::clamp(top + count, top, a.height());
    auto bytes = static_cast<std::size_t>(a.width()) * 4;
    for (int y = top; y < end; ++y) {
        if (std::memcmp(a.data() + static_cast<std::size_t>(y) * a.bytesPerRow(),
                        b.data() + static_cast<std::size_t>(y) * b.bytesPerRow(), bytes) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

FrameRepeater::FrameRepeater(Clock::time_point start) : nextStillCheck_(start + kStillCheck) {}

std::shared_ptr<const PixelBuffer> FrameRepeater::next(const std::optional<PixelRect>& damage, const PixelRect& area,
                                                       Clock::time_point now, const Grab& grab) {
    PixelRect damaged = damage ? intersect(*damage, area) : area;
    bool sameArea = shown_ && area == shownArea_;
    bool changed = grabNext_ || !sameArea || !damaged.empty();
    bool stillCheck = !changed && now >= nextStillCheck_;
    if (!changed && !stillCheck) {
        return PixelBuffer::repeating(shown_);
    }
    auto frame = grab();
    if (!frame) {
        grabNext_ = true;
        return nullptr;
    }
    // Only the damaged rows can differ, when the frame maps 1:1 onto the
    // area and the last tick's damage was all taken into account.
    bool oneToOne = frame->width() == area.width && frame->height() == area.height;
    int top = 0;
    int rows = frame->height();
    if (changed && !grabNext_ && oneToOne && damage) {
        top = damaged.y - area.y;
        rows = damaged.height;
    }
    grabNext_ = false;
    nextStillCheck_ = now + kStillCheck;
    if (sameArea && sameRows(*frame, *shown_, top, rows)) {
        return PixelBuffer::repeating(shown_);
    }
    shown_ = frame;
    shownArea_ = area;
    return frame;
}

} // namespace platform
