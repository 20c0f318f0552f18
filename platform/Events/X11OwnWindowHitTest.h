#pragma once

#include "platform/Geometry/Geometry.h"

#include <cstdint>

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

} // namespace platform
