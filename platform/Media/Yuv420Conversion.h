#pragma once

#include <cstdint>

namespace platform {

// Planes of a YUV 4:2:0 picture: luma at full size, each chroma plane at half
// the width and height (rounded up).
struct Yuv420Planes {
    std::uint8_t* y = nullptr;
    int yStride = 0;
    std::uint8_t* u = nullptr;
    int uStride = 0;
    std::uint8_t* v = nullptr;
    int vStride = 0;
};

enum class Yuv420Path { automatic, portable };

// Converts full-range 8-bit BGRA (screen pixels, the fourth byte ignored) to
// BT.709 limited-range YUV 4:2:0, the matrix and range video files of the
// app are tagged with. Each chroma sample is the mean of its 2x2 pixels (an
// odd last column or row counts twice). `portable` forces the plain C++ path;
// the vector path gives exactly the same bytes.
void convertBgraToYuv420(const std::uint8_t* bgra, int bytesPerRow, int width, int height, const Yuv420Planes& out,
                         Yuv420Path path = Yuv420Path::automatic);

} // namespace platform
