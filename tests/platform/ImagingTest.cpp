/*
 * Tests the imaging code: the sRGB transfer curve, filter stages chained on a FilterImage and
 * rendered by FilterContext, filters looked up by name, scaleImage and encodePng. Filter output is
 * checked in two ways. renderLinear returns four floats per pixel in r, g, b, a order. render
 * returns 8-bit ARGB pixels clipped to a rectangle. Encoded PNGs are read back with libpng and
 * with Qt and compared pixel for pixel.
 */
#include "platform/Imaging/ImageFilter.h"
#include "platform/Imaging/ImageScaler.h"
#include "platform/Imaging/PngEncoder.h"
#include "platform/Reporter/ErrorObject.h"

#include <gtest/gtest.h>

#include <png.h>

#include <QImage>

#include <algorithm>
#include <cmath>

using platform::FilterContext;
using platform::FilterImage;
using platform::Image;
using platform::ImageFilter;
namespace Stage = platform::FilterStage;

namespace {

// Pixels with (x + y) odd are white and the rest black, so (0, 0) and (2, 2) are black.
Image checkerboard(int width, int height) {
    Image image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
        }
    }
    return image;
}

Image solid(int width, int height, std::uint32_t argb) {
    Image image(width, height);
    image.fill(argb);
    return image;
}

// Every 8-bit level must come back unchanged from linear light; under the sRGB curve 128 lands
// near 0.216.
TEST(ImageFilterTest, SrgbTransferRoundTripsEveryLevel) {
    for (int level = 0; level < 256; ++level) {
        EXPECT_EQ(platform::linearToSrgb(platform::srgbToLinear(std::uint8_t(level))), level);
    }
    EXPECT_FLOAT_EQ(platform::srgbToLinear(255), 1.0f);
    EXPECT_NEAR(platform::srgbToLinear(128), 0.21586, 1e-4);
}

// A uniform image has no edges, so sharpening must return the source pixels exactly for black, a
// mid colour and white.
TEST(ImageFilterTest, SharpeningLeavesAFlatImageAlone) {
    for (std::uint32_t colour : {0xFF000000u, 0xFF7F3FC0u, 0xFFFFFFFFu}) {
        FilterImage flat(solid(9, 7, colour));
        auto sharpened = FilterContext().render(flat.applying(Stage::SharpenLuminance{}), flat.extent());
        ASSERT_TRUE(sharpened);
        EXPECT_TRUE(sharpened->samePixels(flat.source())) << std::hex << colour;
    }
}

// A step from 0x40 to 0xC0 grey at x = 16. Sharpening must undershoot pixel 15 and overshoot pixel
// 16, and leave x = 0 unchanged. Float index 15 * 4 is pixel 15's red and the next float is its
// green.
TEST(ImageFilterTest, SharpeningRaisesEdgeContrastOnLuminanceOnly) {
    Image edge(32, 1);
    for (int x = 0; x < 32; ++x) {
        edge.setPixel(x, 0, x < 16 ? 0xFF404040u : 0xFFC0C0C0u);
    }
    auto linear = FilterContext().renderLinear(FilterImage(edge).applying(Stage::SharpenLuminance{}));
    float dark = platform::srgbToLinear(0x40), bright = platform::srgbToLinear(0xC0);
    EXPECT_LT(linear[15 * 4], dark);
    EXPECT_GT(linear[16 * 4], bright);
    EXPECT_FLOAT_EQ(linear[15 * 4], linear[15 * 4 + 1]) << "the same detail goes to every channel";
    EXPECT_NEAR(linear[0], dark, 1e-3) << "far from the edge nothing changes";
}

TEST(ImageFilterTest, PerPixelFiltersComputeInLinearLight) {
    // One reddish pixel: r, g, b in linear light.
    Image pixel = solid(1, 1, 0xFFC08040u);
    float r = platform::srgbToLinear(0xC0), g = platform::srgbToLinear(0x80), b = platform::srgbToLinear(0x40);
    // Luma is a weighted sum of the linear channels; saturation s sets each channel to luma + s *
    // (c - luma).
    float luma = 0.2125f * r + 0.7154f * g + 0.0721f * b;
    FilterContext context;

    auto saturated = context.renderLinear(FilterImage(pixel).applying(Stage::ColorControls{1.01, 0, 1}));
    EXPECT_NEAR(saturated[0], luma + 1.01f * (r - luma), 1e-6);
    EXPECT_NEAR(saturated[1], luma + 1.01f * (g - luma), 1e-6);
    EXPECT_NEAR(saturated[2], luma + 1.01f * (b - luma), 1e-6);
    EXPECT_FLOAT_EQ(saturated[3], 1.0f);

    auto exposed = context.renderLinear(FilterImage(pixel).applying(Stage::ExposureAdjust{0.11}));
    // Exposure scales each linear colour channel by 2^ev, here 2^0.11, about 1.079.
    float gain = std::exp2(0.11f);
    EXPECT_NEAR(exposed[0], r * gain, 1e-6);
    EXPECT_NEAR(exposed[2], b * gain, 1e-6);

    // White after the exposure step: the matrix takes red to 96 % and blue to
    // 95 % of what the exposure gave, green and alpha unchanged.
    Stage::ColorMatrix matrix;
    matrix.r = {0.96, 0, 0, 0};
    matrix.b = {0, 0, 0.95, 0};
    auto white = context.renderLinear(FilterImage(solid(1, 1, 0xFFFFFFFFu)).applying(Stage::ExposureAdjust{0.11}).applying(matrix));
    EXPECT_NEAR(white[0], 0.96f * gain, 1e-6);
    EXPECT_NEAR(white[1], gain, 1e-6);
    EXPECT_NEAR(white[2], 0.95f * gain, 1e-6);
    EXPECT_FLOAT_EQ(white[3], 1.0f);

    // Grey keeps its colour under saturation.
    auto grey = context.renderLinear(FilterImage(solid(1, 1, 0xFF808080u)).applying(Stage::ColorControls{1.5, 0, 1}));
    // For grey, r = g = b = luma, so every scaled difference is zero.
    EXPECT_NEAR(grey[0], grey[1], 1e-6);
    EXPECT_NEAR(grey[1], grey[2], 1e-6);
}

// Screen-like content with hard edges, noise and a few translucent pixels.
Image busyPicture(int width, int height) {
    Image image(width, height);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A linear congruential step once per pixel makes the picture the same on every run.
            state = state * 1664525u + 1013904223u;
            // The base is a two-colour pattern of 23 by 17 pixel blocks.
            std::uint32_t pixel = ((x / 23 + y / 17) % 3 == 0) ? 0xFFF4F4F4u : 0xFF2B3A55u;
            // When the state's top four bits are below 5 (5 of 16 values), the pixel becomes an
            // opaque colour taken from the state's low 24 bits.
            if ((state >> 28) < 5) {
                pixel = 0xFF000000u | (state & 0xFFFFFFu);
            }
            // In columns with x % 97 == 5 (x = 5, 102, 199, ...) the alpha byte is overwritten.
            if (x % 97 == 5) {
                pixel = (pixel & 0x00FFFFFFu) | ((state >> 8) & 0xFF000000u);
            }
            image.setPixel(x, y, pixel);
        }
    }
    return image;
}

TEST(ImageFilterTest, OnePassRenderGivesTheStepByStepPixels) {
    // render() takes one fused pass over the rows for chains with at most one
    // sharpening; renderLinear() runs the steps one after another on whole
    // planes. They must agree within one level per channel (the stated
    // tolerance; today they agree exactly), over several bands of rows and
    // at the image's edges.
    Image picture = busyPicture(300, 240);
    // Red takes a little green and alpha, alpha is built from blue and alpha, and a bias is added,
    // so colour and alpha affect each other.
    Stage::ColorMatrix mixing;
    mixing.r = {0.96, 0.02, 0, 0.01};
    mixing.a = {0, 0, 0.1, 0.9};
    mixing.bias = {0.01, 0, -0.02, 0};
    struct Case {
        const char* name;
        std::vector<platform::Stage> stages;
    };
    const Case cases[] = {
        {"enhancement", {Stage::ColorControls{1.01, 0, 1}, Stage::SharpenLuminance{}, Stage::ExposureAdjust{0.11}, mixing}},
        {"sharpen only", {Stage::SharpenLuminance{0.9, 3.0}}},
        {"sharpen first", {Stage::SharpenLuminance{}, Stage::ColorControls{1.3, 0.05, 1.1}}},
        {"per-pixel only", {Stage::ExposureAdjust{-0.4}, mixing}},
        {"sharpen without radius", {Stage::ExposureAdjust{0.2}, Stage::SharpenLuminance{0.4, 0}, mixing}},
        // Not one pass: the second sharpening reads the first one's result.
        {"two sharpenings", {Stage::SharpenLuminance{}, Stage::ExposureAdjust{0.1}, Stage::SharpenLuminance{0.5, 1.0}}},
    };
    for (const auto& c : cases) {
        FilterImage image(picture);
        for (const auto& stage : c.stages) {
            image = image.applying(stage);
        }
        auto rendered = FilterContext().render(image, image.extent());
        auto linear = FilterContext().renderLinear(image);
        ASSERT_TRUE(rendered) << c.name;
        int worst = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                // renderLinear packs four floats per pixel row by row, so pixel (x, y) starts at
                // (y * width + x) * 4.
                const float* expected = linear.data() + (std::size_t(y) * picture.width() + x) * 4;
                std::uint32_t got = rendered->pixel(x, y);
                // Unpacks the ARGB word into r, g, b, a to line up with the float order.
                int channels[4] = {int(got >> 16 & 0xFF), int(got >> 8 & 0xFF), int(got & 0xFF), int(got >> 24)};
                for (int k = 0; k < 3; ++k) {
                    worst = std::max(worst, std::abs(channels[k] - platform::linearToSrgb(expected[k])));
                }
                // Alpha is linear: it is clamped, scaled and rounded, so 0.5 gives 128.
                int alpha = int(std::clamp(expected[3], 0.0f, 1.0f) * 255.0f + 0.5f);
                worst = std::max(worst, std::abs(channels[3] - alpha));
            }
        }
        EXPECT_LE(worst, 1) << c.name;

        // A part renders as the same part of the whole.
        auto part = FilterContext().render(image, {37, 101, 150, 90});
        ASSERT_TRUE(part) << c.name;
        EXPECT_TRUE(part->samePixels(rendered->cropped(37, 101, 150, 90))) << c.name;
    }
}

// Only known names give a filter. The exposure filter has no output until it has an input image,
// and it ignores a key it does not know. Its inputEV becomes a single ExposureAdjust stage; at ev
// = 1 the gain is 2, so linear grey doubles.
TEST(ImageFilterTest, NamedFiltersTakeTheirParameters) {
    EXPECT_FALSE(ImageFilter::named("CIGaussianBlur"));
    auto exposure = ImageFilter::named("CIExposureAdjust");
    ASSERT_TRUE(exposure);
    EXPECT_FALSE(exposure->outputImage()) << "no input image, no output";
    exposure->setValue(platform::inputImageKey, FilterImage(solid(2, 2, 0xFF808080u)));
    exposure->setValue(platform::inputEVKey, 1.0);
    exposure->setValue("inputUnknown", 5.0);
    auto output = exposure->outputImage();
    ASSERT_TRUE(output);
    ASSERT_EQ(output->stages().size(), 1u);
    EXPECT_DOUBLE_EQ(std::get<Stage::ExposureAdjust>(output->stages()[0]).ev, 1.0);
    auto linear = FilterContext().renderLinear(*output);
    EXPECT_NEAR(linear[0], 2 * platform::srgbToLinear(0x80), 1e-6);
}

// The extent {2, 2, 10, 10} runs past the 4 by 4 board and is cut to 2 by 2, starting at source
// (2, 2), which is black. An empty image, or an extent wholly outside the image, gives no result.
TEST(ImageFilterTest, RenderClipsToTheExtentAndRefusesEmptyImages) {
    FilterImage image(checkerboard(4, 4));
    auto part = FilterContext().render(image, {2, 2, 10, 10});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->width(), 2);
    EXPECT_EQ(part->pixel(0, 0), 0xFF000000u);
    EXPECT_FALSE(FilterContext().render(FilterImage(), {0, 0, 1, 1}));
    EXPECT_FALSE(FilterContext().render(image, {10, 10, 1, 1}));
}

// Doubling maps target pixel (x, y) to source (x / 2, y / 2). Halving averages each 2 by 2 box of
// two black and two white pixels to 0x80. A uniform colour survives any ratio, and a null image
// scales to a null image.
TEST(ImageScalerTest, WholeNumberEnlargementRepeatsPixels) {
    Image board = checkerboard(3, 2);
    Image doubled = platform::scaleImage(board, 6, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(doubled.pixel(x, y), board.pixel(x / 2, y / 2));
        }
    }
    Image halved = platform::scaleImage(checkerboard(4, 4), 2, 2);
    EXPECT_EQ(halved.pixel(1, 1) & 0xFF, 0x80u) << "2×2 boxes average";
    Image odd = platform::scaleImage(solid(10, 10, 0xFF336699u), 7, 3);
    EXPECT_EQ(odd.width(), 7);
    EXPECT_EQ(odd.pixel(6, 2), 0xFF336699u);
    EXPECT_TRUE(platform::scaleImage(Image(), 5, 5).isNull());
}

struct DecodedPng {
    int width = 0, height = 0;
    bool hasAlpha = false;
    std::vector<std::uint8_t> bgra;
};

// The header read gives the size and whether the file has alpha. Switching the format to BGRA then
// yields four bytes per pixel in either case, in a buffer sized by PNG_IMAGE_SIZE. A row stride of
// 0 asks for packed rows.
DecodedPng decode(const std::vector<std::uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    DecodedPng result;
    result.width = int(image.width);
    result.height = int(image.height);
    result.hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_BGRA;
    result.bgra.resize(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, result.bgra.data(), 0, nullptr));
    return result;
}

TEST(PngEncoderTest, EncodesPixelsExactly) {
    Image picture(5, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Red is x * 50 and green y * 100 (0 to 200), with blue fixed at 0x21, so every pixel
            // differs and a swapped channel would show.
            picture.setPixel(x, y, 0xFF000000u | std::uint32_t(x * 50) << 16 | std::uint32_t(y * 100) << 8 | 0x21u);
        }
    }
    // A view with a longer stride than its width is read row by row.
    Image view = picture.cropped(1, 1, 3, 2);
    for (const Image& image : {picture, view}) {
        auto decoded = decode(platform::encodePng(image));
        ASSERT_EQ(decoded.width, image.width());
        ASSERT_EQ(decoded.height, image.height());
        EXPECT_FALSE(decoded.hasAlpha) << "opaque images are written as RGB";
        EXPECT_TRUE(Image(decoded.width, decoded.height, decoded.width * 4, decoded.bgra.data(), nullptr).samePixels(image));
    }

    Image translucent = solid(2, 2, 0x80FF0000u);
    auto decoded = decode(platform::encodePng(translucent));
    EXPECT_TRUE(decoded.hasAlpha);
    // Byte 3 is the first pixel's alpha in BGRA order.
    EXPECT_EQ(decoded.bgra[3], 0x80);

    EXPECT_THROW(platform::encodePng(Image()), platform::PlatformError);
}


TEST(PngEncoderTest, LargePicturesReadBackExactlyWithLibpngAndQt) {
    // Big enough to be filtered in several bands of rows, with rows where
    // each filter wins; opaque and translucent.
    Image busy = busyPicture(700, 400);
    // Forcing every alpha to 0xFF lets this copy be written without alpha, while busy keeps its
    // overwritten alpha columns; the checks after the loop rely on both.
    Image opaque = busy.copy();
    for (int y = 0; y < opaque.height(); ++y) {
        for (int x = 0; x < opaque.width(); ++x) {
            opaque.setPixel(x, y, opaque.pixel(x, y) | 0xFF000000u);
        }
    }
    // The crop is a 601-pixel window over 700-pixel rows, so the encoder must honour the stride on
    // a large image.
    for (const Image& image : {opaque, busy, opaque.cropped(3, 5, 601, 333)}) {
        auto bytes = platform::encodePng(image);
        auto decoded = decode(bytes);
        ASSERT_EQ(decoded.width, image.width());
        ASSERT_EQ(decoded.height, image.height());
        EXPECT_TRUE(Image(decoded.width, decoded.height, decoded.width * 4, decoded.bgra.data(), nullptr).samePixels(image));

        QImage read = QImage::fromData(bytes.data(), int(bytes.size()), "PNG");
        ASSERT_FALSE(read.isNull());
        // The conversion fixes the layout, and wrapping with bytesPerLine skips any row padding Qt
        // adds.
        read = read.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(read.width(), image.width());
        Image fromQt(read.width(), read.height(), std::size_t(read.bytesPerLine()), read.bits(), nullptr);
        EXPECT_TRUE(fromQt.samePixels(image));
    }
    EXPECT_FALSE(decode(platform::encodePng(opaque)).hasAlpha);
    EXPECT_TRUE(decode(platform::encodePng(busy)).hasAlpha);
}

} // namespace
