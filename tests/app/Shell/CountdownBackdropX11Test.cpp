#include "AppDelegate.h"

#include "support/TestEnvironment.h"
#include "support/X11TestDesktop.h"

#include "platform/ScreenCapture/X11ScreenCapture.h"
#include "platform/Ui/ApplicationWindows.h"

#include <QCoreApplication>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Stands in for the countdown view: like it, it only dims what lies under it.
class DimmingView : public QWidget {
public:
    DimmingView() { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 204)); }
};

constexpr std::uint32_t blue = 0x3366CC;

// Blue dimmed by 80 % black: what the countdown shows over it under a compositor.
bool isDimmedBlue(std::uint32_t pixel) {
    const int red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blueLevel = pixel & 0xff;
    return std::abs(red - 0x33 / 5) <= 3 && std::abs(green - 0x66 / 5) <= 3 && std::abs(blueLevel - 0xCC / 5) <= 3;
}

} // namespace

// Without a compositing manager a translucent window is drawn black: the
// countdown over a window or a display shows what it covers, dimmed.
TEST(CountdownBackdropX11Test, WithoutACompositorTheCountdownShowsWhatItCoversDimmed) {
    ASSERT_FALSE(platform::ApplicationWindows::shared().hasCompositor());
    testing_support::ScopedDefaults defaults;
    testing_support::ScopedRecordingReporter reporter;
    auto capture = platform::X11ScreenCapture::connect();
    ASSERT_TRUE(capture);
    auto previousCapture = platform::ScreenCapture::install(capture);
    testing_support::X11ColourWindow window(
        {.x = 200, .y = 150, .width = 300, .height = 200, .rgb = blue, .overrideRedirect = true});
    const auto screens = capture->screens();
    ASSERT_FALSE(screens.empty());
    const double primaryHeight = screens.front().frame.height;
    // The window's rectangle in bottom-left points.
    const platform::Rect frame{200, primaryHeight - 150 - 200, 300, 200};

    struct Case {
        const char* covered;
        platform::CaptureSource source;
    };
    for (const Case& c : {Case{"a window", platform::CaptureSource::window(window.id())},
                          Case{"a display", platform::CaptureSource::display(
                                                static_cast<std::uint32_t>(*screens.front().deviceDescription.screenNumber))}}) {
        SCOPED_TRACE(c.covered);
        AppDelegateParts parts;
        parts.counterView = [](const ScreenEnvironment&, std::function<void()>, int) { return new DimmingView; };
        auto delegate = AppDelegate::make(parts, {});
        delegate->showCountDownWindow(frame, c.source);
        ASSERT_EQ(delegate->countdownWindows().size(), 1u);
        // The screen under the countdown, away from its edges.
        std::uint32_t centre = 0;
        const bool shown = testing_support::pumpUntil([&] {
            const QPointer<QWidget> countdown = delegate->countdownWindows().front();
            if (!countdown || !countdown->isVisible()) {
                return false;
            }
            auto grab = capture->grabRoot({340, 240, 20, 20});
            centre = grab.image ? grab.image->pixel(10, 10) : 0;
            return isDimmedBlue(centre);
        });
        EXPECT_TRUE(shown) << "the screen under the countdown reads " << std::hex << centre;
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    platform::ScreenCapture::install(previousCapture);
}
