/*
 * Checks BGRA to YUV 4:2:0 conversion against a floating-point BT.709 limited-range reference, on
 * both the automatic (vector) path and the portable path. The convert helper sizes tightly packed
 * planes, luma at full size and chroma at half size rounded up, then calls the converter. The
 * tests compare flat colours with exact bytes, compare the two paths byte for byte, and check
 * every sample against the formula within rounding.
 */
#include "platform/Media/Yuv420Conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct Picture {
    int width;
    int height;
    std::vector<std::uint8_t> bgra;
    std::uint8_t* pixel(int x, int y) { return bgra.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
};

struct Converted {
    int chromaWidth;
    std::vector<std::uint8_t> y, u, v;
};

Converted convert(Picture& picture, platform::Yuv420Path path) {
    // Rounding up keeps the odd last column or row: 35 wide gives 18 chroma columns, and 3 tall
    // gives 2 chroma rows.
    int chromaWidth = (picture.width + 1) / 2;
    int chromaHeight = (picture.height + 1) / 2;
    Converted out{chromaWidth, std::vector<std::uint8_t>(static_cast<std::size_t>(picture.width) * picture.height),
                  std::vector<std::uint8_t>(static_cast<std::size_t>(chromaWidth) * chromaHeight),
                  std::vector<std::uint8_t>(static_cast<std::size_t>(chromaWidth) * chromaHeight)};
    // The source stride is width * 4 bytes with no padding, and each plane's stride equals its
    // width.
    platform::convertBgraToYuv420(picture.bgra.data(), picture.width * 4, picture.width, picture.height,
                                  {out.y.data(), picture.width, out.u.data(), chromaWidth, out.v.data(), chromaWidth},
                                  path);
    return out;
}

Picture randomPicture(int width, int height, unsigned seed) {
    Picture picture{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    // A fixed seed per size keeps a failing picture reproducible.
    std::mt19937 random(seed);
    for (auto& byte : picture.bgra) {
        byte = static_cast<std::uint8_t>(random());
    }
    return picture;
}

// BT.709 from full-range RGB to limited range, in floating point.
struct Yuv {
    double y, u, v;
};
// Luma is the weighted sum of the three channels. Y maps 0..255 onto 16..235, and each colour
// difference is divided so it spans ±127.5 before scaling onto 224 steps around 128. White, for
// example, gives luma 255, Y 235, and U and V 128.
Yuv bt709(double r, double g, double b) {
    double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {16 + 219.0 / 255 * luma, 128 + 224.0 / 255 * (b - luma) / 1.8556, 128 + 224.0 / 255 * (r - luma) / 1.5748};
}

} // namespace

TEST(Yuv420ConversionTest, PrimariesAndGreysGetTheirBt709LimitedRangeValues) {
    struct Case {
        const char* name;
        std::uint8_t b, g, r;
        int y, u, v;
    };
    // Expected bytes are the formula rounded to nearest. Grey 128 gives 16 + 219/255 * 128 ≈
    // 125.9, which rounds to 126.
    for (const auto& c : {Case{"black", 0, 0, 0, 16, 128, 128}, Case{"white", 255, 255, 255, 235, 128, 128},
                          Case{"grey", 128, 128, 128, 126, 128, 128}, Case{"red", 0, 0, 255, 63, 102, 240},
                          Case{"green", 0, 255, 0, 173, 42, 26}, Case{"blue", 255, 0, 0, 32, 240, 118}}) {
        SCOPED_TRACE(c.name);
        for (auto path : {platform::Yuv420Path::automatic, platform::Yuv420Path::portable}) {
            // Wide enough for the vector path, odd to reach the edge handling too.
            Picture picture{35, 3, std::vector<std::uint8_t>(35 * 3 * 4)};
            for (int i = 0; i < 35 * 3; ++i) {
                picture.bgra[i * 4] = c.b;
                picture.bgra[i * 4 + 1] = c.g;
                picture.bgra[i * 4 + 2] = c.r;
                // Alpha changes from pixel to pixel so that any effect it had would show up in the
                // output.
                picture.bgra[i * 4 + 3] = static_cast<std::uint8_t>(i * 37); // ignored
            }
            auto out = convert(picture, path);
            for (auto value : out.y) {
                ASSERT_EQ(value, c.y);
            }
            for (std::size_t i = 0; i < out.u.size(); ++i) {
                ASSERT_EQ(out.u[i], c.u);
                ASSERT_EQ(out.v[i], c.v);
            }
        }
    }
}

// The vector path must give the very bytes of the portable one, and both must
// follow the formula: luma per pixel, chroma from the mean of each 2x2 block
// (an odd edge counting its last column or row twice).
TEST(Yuv420ConversionTest, BothPathsMatchTheFormulaOnRandomPicturesOfAnySize) {
    for (auto [width, height] : {std::pair{1920, 4}, std::pair{37, 11}, std::pair{16, 1}, std::pair{1, 1},
                                 std::pair{33, 2}, std::pair{48, 7}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        auto picture = randomPicture(width, height, static_cast<unsigned>(width * 31 + height));
        auto vector = convert(picture, platform::Yuv420Path::automatic);
        auto portable = convert(picture, platform::Yuv420Path::portable);
        ASSERT_EQ(vector.y, portable.y);
        ASSERT_EQ(vector.u, portable.u);
        ASSERT_EQ(vector.v, portable.v);

        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                auto* p = picture.pixel(x, y);
                // 0.52 is just over half a step: the result may be off by the rounding to nearest
                // plus a small margin.
                ASSERT_LE(std::abs(portable.y[static_cast<std::size_t>(y) * width + x] - bt709(p[2], p[1], p[0]).y),
                          0.52)
                    << x << "," << y;
            }
        }
        for (int cy = 0; cy < (height + 1) / 2; ++cy) {
            for (int cx = 0; cx < (width + 1) / 2; ++cx) {
                double r = 0, g = 0, b = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        // min clamps to the last column or row, so at an odd edge that pixel
                        // counts twice in the 2x2 mean. At width 37, chroma column 18 averages
                        // column 36 twice.
                        auto* p = picture.pixel(std::min(cx * 2 + dx, width - 1), std::min(cy * 2 + dy, height - 1));
                        b += p[0] / 4.0;
                        g += p[1] / 4.0;
                        r += p[2] / 4.0;
                    }
                }
                auto expected = bt709(r, g, b);
                std::size_t at = static_cast<std::size_t>(cy) * portable.chromaWidth + cx;
                ASSERT_LE(std::abs(portable.u[at] - expected.u), 0.52) << cx << "," << cy;
                ASSERT_LE(std::abs(portable.v[at] - expected.v), 0.52) << cx << "," << cy;
            }
        }
    }
}
