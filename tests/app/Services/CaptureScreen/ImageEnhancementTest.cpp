/*
 * Tests the screenshot redraw and enhancement of CaptureScreenService. A redraw must keep every
 * pixel exactly, both for a cropped view and for a packed copy. The enhancement chain has four
 * fixed filter stages, and on one grey pixel it brightens green the most. An empty image gives no
 * result from either step.
 */
#include "Services/CaptureScreen/CaptureScreenService.h"

#include <gtest/gtest.h>

using platform::FilterImage;
using platform::Image;

namespace {

TEST(ImageEnhancementTest, RedrawKeepsEveryPixelSharp) {
    // A 6x5 checkerboard: every pixel differs from its neighbours, so any blur or shift in the
    // redraw would show. Cropping from x = 1 gives a 5x5 view whose rows still step over 6 pixels.
    Image board(6, 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            board.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
        }
    }
    auto redrawn = CaptureScreenService::nsImage(board.cropped(1, 0, 5, 5));
    ASSERT_TRUE(redrawn);
    EXPECT_TRUE(redrawn->samePixels(board.cropped(1, 0, 5, 5)));
    EXPECT_FALSE(CaptureScreenService::nsImage(Image()));

    // A view (longer stride) and a packed picture are enhanced alike.
    auto ofView = CaptureScreenService::enhancedScreenshot(board.cropped(1, 0, 5, 5));
    auto ofPacked = CaptureScreenService::enhancedScreenshot(board.cropped(1, 0, 5, 5).copy());
    ASSERT_TRUE(ofView && ofPacked);
    EXPECT_TRUE(ofView->samePixels(*ofPacked));
}

TEST(ImageEnhancementTest, ChainAppliesTheFourFiltersInOrder) {
    // Stage order and values: colour controls with saturation 1.01 and contrast 1.0, luminance
    // sharpening at 0.4, exposure +0.11, then a colour matrix that scales red by 0.96 and blue by
    // 0.95, with no bias.
    FilterImage enhanced = CaptureScreenService::enhanceImage(FilterImage(Image(3, 3)));
    const auto& stages = enhanced.stages();
    ASSERT_EQ(stages.size(), 4u);
    EXPECT_DOUBLE_EQ(std::get<platform::FilterStage::ColorControls>(stages[0]).saturation, 1.01);
    EXPECT_DOUBLE_EQ(std::get<platform::FilterStage::ColorControls>(stages[0]).contrast, 1.0);
    EXPECT_DOUBLE_EQ(std::get<platform::FilterStage::SharpenLuminance>(stages[1]).sharpness, 0.4);
    EXPECT_DOUBLE_EQ(std::get<platform::FilterStage::ExposureAdjust>(stages[2]).ev, 0.11);
    const auto& matrix = std::get<platform::FilterStage::ColorMatrix>(stages[3]);
    EXPECT_EQ(matrix.r, (platform::FilterVector{0.96, 0, 0, 0}));
    EXPECT_EQ(matrix.b, (platform::FilterVector{0, 0, 0.95, 0}));
    EXPECT_EQ(matrix.bias, (platform::FilterVector{0, 0, 0, 0}));

    // With no image no filter gives output: the chain hands back its input.
    EXPECT_TRUE(CaptureScreenService::enhanceImage(FilterImage()).stages().empty());
}

TEST(ImageEnhancementTest, EnhancedScreenshotOfOnePixel) {
    Image pixel(1, 1);
    pixel.setPixel(0, 0, 0xFF808080u);
    auto enhanced = CaptureScreenService::enhancedScreenshot(pixel);
    ASSERT_TRUE(enhanced);
    ASSERT_EQ(enhanced->width(), 1);
    std::uint32_t out = enhanced->pixel(0, 0);
    // Pixels are ARGB with alpha in the top byte. The matrix's 0.95 on blue against 0.96 on red is
    // why blue ends below red.
    int r = (out >> 16) & 0xFF, g = (out >> 8) & 0xFF, b = out & 0xFF;
    // Grey 0x80 is brightened by the exposure; red and blue less than green.
    EXPECT_GT(g, 0x80);
    EXPECT_LT(r, g);
    EXPECT_LT(b, r);
    EXPECT_EQ(out >> 24, 0xFFu);
    EXPECT_FALSE(CaptureScreenService::enhancedScreenshot(Image())) << "no blank image is passed on";
}

} // namespace
