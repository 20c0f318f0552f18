#pragma once

#include "platform/Geometry/Geometry.h"

#include <cstdint>

namespace platform {

class X11Connection;

// Where the pointer is (or was) as the server tells it: its root-window
// place, the root's child under it and the core button mask.
struct X11PointerState {
    Point rootPixel;
    std::uint32_t child = 0;
    std::uint16_t buttons = 0;  // the core button and modifier mask, where queried
    bool valid = false;

    // Asks the server where the pointer is now (a round trip).
    static X11PointerState query(X11Connection& connection);
    // The root's child at a root position, as a pointer there would have it
    // (a round trip); no button mask.
    static X11PointerState at(X11Connection& connection, Point rootPixel);
};

} // namespace platform
