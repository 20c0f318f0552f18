/*
 * Resizes 8-bit BGRA images, using integer arithmetic on each of the four channels, alpha
 * included. scaleImage returns the source itself for an unchanged size. For a whole-number
 * enlargement on both axes it repeats pixels. Otherwise it halves with 2×2 averages while both
 * sides are at least twice the target, then finishes with bilinear sampling unless halving already
 * hit the size exactly.
 */
#include "platform/Imaging/ImageScaler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {
namespace {

Image repeatPixels(const Image& source, int factorX, int factorY) {
    // Each source pixel becomes one factorX × factorY block. With a 2×1 source and factors 3 and
    // 2, the output row is AAABBB and it is repeated on the second row.
    Image result = Image::allocate(source.width() * factorX, source.height() * factorY);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(source.row(y));
        auto* out = reinterpret_cast<std::uint32_t*>(result.mutableRow(y * factorY));
        for (int x = 0; x < source.width(); ++x) {
            std::fill(out + x * factorX, out + (x + 1) * factorX, in[x]);
        }
        // Only the first output row of each block is built pixel by pixel, and the remaining
        // factorY − 1 rows are copies of it.
        for (int r = 1; r < factorY; ++r) {
            std::copy(out, out + result.width(), reinterpret_cast<std::uint32_t*>(result.mutableRow(y * factorY + r)));
        }
    }
    return result;
}

// Halves an image (2×2 boxes averaged); odd edges repeat their last pixel.
Image halve(const Image& source) {
    // The min clamps below matter only when a side is one pixel. Then both samples read the same
    // pixel, so 1×6 becomes 1×3.
    int width = std::max(1, source.width() / 2);
    int height = std::max(1, source.height() / 2);
    Image result = Image::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* rowA = source.row(std::min(2 * y, source.height() - 1));
        const std::uint8_t* rowB = source.row(std::min(2 * y + 1, source.height() - 1));
        std::uint8_t* out = result.mutableRow(y);
        for (int x = 0; x < width; ++x) {
            int x0 = std::min(2 * x, source.width() - 1) * 4;
            int x1 = std::min(2 * x + 1, source.width() - 1) * 4;
            for (int c = 0; c < 4; ++c) {
                // Adding 2 rounds to the nearest value: for 10, 11, 11 and 11 the result is (43 +
                // 2) / 4 = 11.
                out[x * 4 + c] = static_cast<std::uint8_t>((rowA[x0 + c] + rowA[x1 + c] + rowB[x0 + c] + rowB[x1 + c] + 2) / 4);
            }
        }
    }
    return result;
}

Image bilinear(const Image& source, int width, int height) {
    Image result = Image::allocate(width, height);
    double stepX = double(source.width()) / width;
    double stepY = double(source.height()) / height;
    std::vector<int> left(width), right(width), weightX(width);
    for (int x = 0; x < width; ++x) {
        // Pixel centres are mapped onto each other, and the clamp keeps the edges in range. For a
        // width of 4 → 3, the step is 4/3 and x = 1 gives 1.5 × 4/3 − 0.5 = 1.5, which means left
        // 1, right 2 and weight 128.
        double sx = std::clamp((x + 0.5) * stepX - 0.5, 0.0, double(source.width() - 1));
        left[x] = static_cast<int>(sx);
        right[x] = std::min(left[x] + 1, source.width() - 1);
        // Weights are in 1/256 units and are computed once per column, since every row reuses
        // them.
        weightX[x] = static_cast<int>(std::lround((sx - left[x]) * 256));
    }
    for (int y = 0; y < height; ++y) {
        double sy = std::clamp((y + 0.5) * stepY - 0.5, 0.0, double(source.height() - 1));
        int top = static_cast<int>(sy);
        int bottom = std::min(top + 1, source.height() - 1);
        int wy = static_cast<int>(std::lround((sy - top) * 256));
        const std::uint8_t* a = source.row(top);
        const std::uint8_t* b = source.row(bottom);
        std::uint8_t* out = result.mutableRow(y);
        for (int x = 0; x < width; ++x) {
            int l = left[x] * 4, r = right[x] * 4, wx = weightX[x];
            for (int c = 0; c < 4; ++c) {
                int upper = a[l + c] * (256 - wx) + a[r + c] * wx;
                int lower = b[l + c] * (256 - wx) + b[r + c] * wx;
                // Two 1/256 weights scale the sum by 65536, and adding 32768 rounds it. The
                // largest value is 255 × 65536, which fits in an int.
                out[x * 4 + c] = static_cast<std::uint8_t>((upper * (256 - wy) + lower * wy + 32768) >> 16);
            }
        }
    }
    return result;
}

} // namespace

Image scaleImage(const Image& source, int width, int height) {
    if (source.isNull() || width <= 0 || height <= 0) {
        return {};
    }
    if (width == source.width() && height == source.height()) {
        // The returned image shares the source's pixels.
        return source;
    }
    // Since width is positive, divisibility implies it is at least the source width, so only
    // enlargements get here. The factors may differ per axis: 100×50 → 300×50 uses 3 and 1.
    if (width % source.width() == 0 && height % source.height() == 0) {
        return repeatPixels(source, width / source.width(), height / source.height());
    }
    Image current = source;
    // For 1000×800 → 300×200, one halving gives 500×400. Because 500 < 600 the loop stops, and
    // bilinear sampling does the rest.
    while (current.width() >= 2 * width && current.height() >= 2 * height) {
        current = halve(current);
    }
    if (current.width() == width && current.height() == height) {
        return current;
    }
    return bilinear(current, width, height);
}

} // namespace platform
