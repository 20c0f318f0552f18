#pragma once

#include "platform/Events/Event.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

namespace platform {

// The buttons held down and the drags they make: each move of the pointer
// from where it was last taken while a button is held, sent where the press
// went (as the server's implicit grab does).
class PointerDrag {
public:
    // Turns a root-window pixel position into global points.
    using ScreenFromRoot = std::function<Point(Point rootPixel)>;

    // Where a press went, when its place is known.
    struct Press {
        Point rootPixel;
        std::uint32_t target = 0;  // the client window under it
        bool onOwnWindow = false;  // one of ours, or taken by one of our pop-ups
    };

    explicit PointerDrag(ScreenFromRoot screenFromRoot);

    // A button (not a scroll notch) went down; without a place, the last
    // press's place and target stay.
    void press(std::uint32_t button, const std::optional<Press>& place);
    void release(std::uint32_t button);
    void clear() { held_.clear(); }

    bool held() const { return !held_.empty(); }
    // Whether the press went to one of our own windows: its drag is not global.
    bool onOwnWindow() const { return press_.onOwnWindow; }
    // The drag's type, by the buttons held (left before right before others).
    EventType type() const;
    // Whether the server's core button mask, queried now, still shows a held
    // button down. It shows the first five buttons only: with none of those
    // held, any mask does.
    bool stillHeld(std::uint16_t coreButtonMask) const;

    // The pointer is at rootPixel now: the drag from where it was last taken,
    // or nothing when no button is held, the press went to one of our
    // windows, or the pointer has not moved (in points).
    std::optional<Event> moveTo(Point rootPixel, std::uint64_t modifierFlags);

private:
    Point screenPoint(Point rootPixel) const;

    ScreenFromRoot screenFromRoot_;
    std::set<std::uint32_t> held_;
    Press press_;
    // Where the pointer was last taken: at the press, then at each move.
    Point lastPixel_;
};

} // namespace platform
