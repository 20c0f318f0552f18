#pragma once

#include "platform/Imaging/Image.h"

#include <cstdint>
#include <vector>

namespace platform {

// Encodes an image as PNG: 8-bit RGB when every pixel is opaque, RGBA
// otherwise, tagged sRGB. Tuned for screenshots: fast compression, the row
// filter chosen per row. Throws PlatformError when the image is empty or the
// encoder fails. Any thread; several at once.
std::vector<std::uint8_t> encodePng(const Image& image);

// Makes what the first encoding would otherwise make (the compressor's
// tables), so that encoding is as quick as every later one.
void preparePngEncoder();

} // namespace platform
