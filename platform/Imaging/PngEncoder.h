#pragma once

#include "platform/Imaging/Image.h"

#include <cstdint>
#include <vector>

namespace platform {

// Encodes an image as PNG: 8-bit RGB when every pixel is opaque, RGBA
// otherwise. Tuned for screenshots: fast compression, adaptive row filters.
// Throws PlatformError when the image is empty or the encoder fails.
std::vector<std::uint8_t> encodePng(const Image& image);

} // namespace platform
