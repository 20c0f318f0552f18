#pragma once

#include "platform/Geometry/Geometry.h"

#include <cstdint>
#include <deque>
#include <utility>

namespace platform {

class X11Connection;

// Whether input lands on one of this application's own windows.
//
// The client window inside a child of the root (0 for none).
std::uint32_t clientUnder(X11Connection& connection, std::uint32_t rootChild);
// Whether the window is one of this application's top-levels.
bool isOwnWindow(std::uint32_t client);
// Whether any window on the way down from the root's child to the pointer's
// place is one of ours.
bool pointerInOwnWindow(X11Connection& connection, std::uint32_t rootChild, Point rootPixel);
// Whether a pop-up of ours (a menu, a list dropped from a field) shows: Qt
// holds the keyboard for it, whatever window has the focus.
bool ownPopupShows();

// The latest presses that reached our own windows, by server time and key
// code (keys) or button number (buttons). A raw press may be read only after
// the window that took it has closed and the focus has moved on (the Escape
// or the click that closed a menu): it is still known as ours by these.
class OwnPresses {
public:
    void add(std::uint32_t time, std::uint32_t code);
    bool contains(std::uint32_t time, std::uint32_t code) const;

private:
    static constexpr std::size_t kept = 32;
    std::deque<std::pair<std::uint32_t, std::uint32_t>> presses_;
};

} // namespace platform
