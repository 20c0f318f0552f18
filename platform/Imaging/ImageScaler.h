#pragma once

#include "platform/Imaging/Image.h"

namespace platform {

// Scales an image to exactly width × height pixels. Whole-number enlargements
// repeat each pixel (so a point stays a crisp block of pixels); every other
// size is sampled bilinearly, averaging boxes of source pixels when it shrinks
// by more than half. An image of that size already comes back unchanged.
Image scaleImage(const Image& source, int width, int height);

} // namespace platform
