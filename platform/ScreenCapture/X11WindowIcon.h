#pragma once

#include "platform/Imaging/Image.h"
#include "platform/X11/X11Connection.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// From a _NET_WM_ICON value (width, height, then width × height ARGB pixels,
// repeated per size), the icon whose larger side is nearest the wanted pixel
// size (the larger icon on a tie). Malformed or truncated entries end the walk.
std::optional<Image> pickNetWmIcon(const std::uint32_t* values, std::size_t count, int pixelSize);

// Reads the window's _NET_WM_ICON and picks from it as above.
std::optional<Image> readNetWmIcon(X11Connection& connection, std::uint32_t window, int pixelSize);

} // namespace platform
