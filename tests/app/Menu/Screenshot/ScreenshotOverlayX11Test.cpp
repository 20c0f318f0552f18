/*
 * Runs the screenshot overlay on a real X display with the X11 capture service, both without a
 * compositor and under picom. OverlayFlow puts two solid windows side by side and opens one
 * overlay per screen. It drags across both windows with xdotool and waits for the PNG that the
 * overlay hands back. Every pixel away from the seam must match each window's colour after the
 * screenshot treatment, so no overlay drawing may end up in the capture, and the shutter sound
 * must have played once.
 */
#include "Menu/Screenshot/ScreenshotOverlayWindow.h"

#include "Shared/ScreenEnvironment.h"
#include "support/RootWindowState.h"
#include "support/TestEnvironment.h"
#include "support/X11TestDesktop.h"

#include "platform/ScreenCapture/X11ScreenCapture.h"
#include "platform/Sound/FakeSoundPlayer.h"
#include "platform/Ui/ApplicationWindows.h"

#include <QImage>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using Png = std::optional<std::vector<std::uint8_t>>;

constexpr std::uint32_t blue = 0x3366CC;
constexpr std::uint32_t orange = 0xE08020;

// What a solid colour becomes after the screenshot treatment.
QColor treated(std::uint32_t rgb) {
    // Fills an opaque 8 x 8 image and samples its centre pixel, away from the edges, after
    // enhancedScreenshot.
    platform::Image solid(8, 8);
    solid.fill(0xff000000u | rgb);
    auto image = CaptureScreenService::enhancedScreenshot(solid);
    return QColor::fromRgb(image->pixel(4, 4));
}

// Compares each channel separately, allowing a difference of up to 4 by default.
bool near(QColor a, QColor b, int tolerance = 4) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// One overlay per screen of the Xvfb display over two windows of known
// colours side by side: blue at x 100-399, orange at x 400-699 (y 100-399).
class OverlayFlow {
public:
    // The two windows are members built before the body, so they are on screen before the capture
    // service is connected.
    OverlayFlow()
        : left_({.x = 100, .y = 100, .width = 300, .height = 300, .rgb = blue, .overrideRedirect = true}),
          right_({.x = 400, .y = 100, .width = 300, .height = 300, .rgb = orange, .overrideRedirect = true}) {
        capture_ = platform::X11ScreenCapture::connect();
        previousCapture_ = platform::ScreenCapture::install(capture_);
        previousSound_ = platform::SoundPlayer::install(sound_);
    }
    ~OverlayFlow() {
        // Overlays are destroyed while the X11 capture and fake sound are still installed.
        overlays_.clear();
        platform::SoundPlayer::install(previousSound_);
        platform::ScreenCapture::install(previousCapture_);
    }

    // Lays the overlays and waits until the server shows every one.
    void open() {
        for (const auto& screen : platform::ScreenCapture::shared().screens()) {
            auto model = TrackingViewModel::make(3, std::make_shared<CaptureScreenService>());
            // The result callback writes under mutex_, which awaitResult also takes while it
            // pumps.
            auto overlay = std::make_unique<ScreenshotOverlayWindow>(environment_, screen, model, 0, [this](Png png) {
                std::lock_guard lock(mutex_);
                results_.push_back(std::move(png));
            });
            overlay->present();
            overlays_.push_back(std::move(overlay));
        }
        ASSERT_FALSE(overlays_.empty());
        // Waits until every overlay has a native window that the server reports exposed, then
        // checks that each covers its whole screen.
        ASSERT_TRUE(testing_support::pumpUntil([this] {
            for (auto& overlay : overlays_) {
                if (!overlay->windowHandle() || !overlay->windowHandle()->isExposed()) {
                    return false;
                }
            }
            return true;
        }));
        for (auto& overlay : overlays_) {
            EXPECT_EQ(overlay->geometry(), overlay->screenGeometry());
        }
    }

    // Drags with the X server's test input, as a user's pointer would.
    static void drag(int x0, int y0, int x1, int y1) {
        // Passes through the midpoint so the pointer moves while held: 300,200 goes through
        // 400,250 to 500,300.
        const std::string command = "xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) +
                                    " mousedown 1 mousemove " + std::to_string((x0 + x1) / 2) + " " +
                                    std::to_string((y0 + y1) / 2) + " mousemove " + std::to_string(x1) + " " +
                                    std::to_string(y1) + " mouseup 1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    Png awaitResult() {
        EXPECT_TRUE(testing_support::pumpUntil([this] {
            std::lock_guard lock(mutex_);
            return !results_.empty();
        }));
        std::lock_guard lock(mutex_);
        // Gives the first result, or nullopt if the wait timed out with none.
        return results_.empty() ? std::nullopt : results_.front();
    }

    void checkRegion() {
        open();
        // 200 wide: 100 of blue, then 100 of orange; 100 high.
        drag(300, 200, 500, 300);
        Png png = awaitResult();
        ASSERT_TRUE(png.has_value());
        QImage image = QImage::fromData(png->data(), static_cast<int>(png->size()), "PNG");
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(200, 100));
        const QColor expectedBlue = treated(blue);
        const QColor expectedOrange = treated(orange);
        // Every pixel away from the seam is the window's own colour: no
        // dimming, no selection fill, border, tool tip or counter.
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // The sharpening filter works a few pixels into each side of the seam.
                if (x >= 94 && x <= 105) {
                    continue;
                }
                const QColor expected = x < 100 ? expectedBlue : expectedOrange;
                if (!near(image.pixelColor(x, y), expected)) {
                    // Only the first wrong pixel is described; the total is checked below.
                    if (wrong++ == 0) {
                        ADD_FAILURE() << "at " << x << "," << y << ": " << qPrintable(image.pixelColor(x, y).name())
                                      << " expected " << qPrintable(expected.name());
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(sound_->played(), (std::vector<std::string>{"camera-shutter"}));
    }

private:
    testing_support::X11ColourWindow left_;
    testing_support::X11ColourWindow right_;
    ScreenEnvironment environment_;
    std::shared_ptr<platform::X11ScreenCapture> capture_;
    std::shared_ptr<platform::ScreenCapture> previousCapture_;
    std::shared_ptr<platform::FakeSoundPlayer> sound_ = std::make_shared<platform::FakeSoundPlayer>();
    std::shared_ptr<platform::SoundPlayer> previousSound_;
    std::vector<std::unique_ptr<ScreenshotOverlayWindow>> overlays_;
    std::mutex mutex_;
    std::vector<Png> results_;
};

TEST(ScreenshotOverlayX11, WithoutACompositorTheRegionHoldsNoOverlayPixels) {
    // Fails early if a compositor is running, since this case must run without one.
    ASSERT_FALSE(platform::ApplicationWindows::shared().hasCompositor());
    OverlayFlow flow;
    flow.checkRegion();
}

TEST(ScreenshotOverlayX11, UnderACompositorTheRegionHoldsNoOverlayPixels) {
    // Skipped rather than failed when picom cannot be found.
    if (std::system("command -v picom >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "picom is not installed";
    }
    // Puts back what picom leaves on the root window once it has gone.
    testing_support::ScopedRootWindowState rootState;
    testing_support::ChildProcess picom;
    // Runs picom with the xrender backend and an empty config.
    ASSERT_TRUE(picom.start("picom --backend xrender --config /dev/null"));
    ASSERT_TRUE(testing_support::pumpUntil([] { return platform::ApplicationWindows::shared().hasCompositor(); }));
    {
        // The inner scope destroys the flow and its overlays before picom is stopped.
        OverlayFlow flow;
        flow.checkRegion();
    }
    picom.stop();
}

} // namespace
