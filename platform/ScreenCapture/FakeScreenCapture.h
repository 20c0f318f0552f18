#pragma once

#include "platform/ScreenCapture/ScreenCapture.h"

#include <deque>
#include <mutex>

namespace platform {

// Scripted screens, displays, windows and window list for tests. Screenshots
// answer from a script when one is queued, else with synthetic pixels: the
// requested size (or the source's own) filled with the source's colour.
// captureImage answers through Dispatch::pool(), so a test's fake pool decides
// when.
class FakeScreenCapture : public ScreenCapture {
public:
    struct Request {
        CaptureSource source;
        ScreenshotConfiguration configuration;
    };

    std::vector<Screen> screens() override;
    std::optional<Screen> mainScreen() override;
    CoordinateSpace coordinateSpace() override;
    ShareableContentAnswer shareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly) override;
    std::optional<std::vector<WindowListEntry>> windowList(unsigned options) override;
    ScreenshotAnswer takeScreenshot(const CaptureSource& source, const ScreenshotConfiguration& configuration) override;
    void captureImage(const CaptureSource& source, const ScreenshotConfiguration& configuration,
                      ScreenshotCompletion completion) override;
    WindowIcon windowIcon(std::uint32_t windowID, int pixelSize) override;

    // The screens; the coordinate space follows the first one unless set.
    void setScreens(std::vector<Screen> screens);
    // Index into the screens of the main screen; none: the first screen.
    void setMainScreenIndex(std::optional<std::size_t> index);
    void setCoordinateSpace(CoordinateSpace space);
    void setContent(ShareableContentAnswer answer);
    void setWindowList(std::optional<std::vector<WindowListEntry>> entries);
    // Queues the answers of the next screenshots, one per call.
    void queueScreenshotAnswer(ScreenshotAnswer answer);
    // The colour (0xAARRGGBB) of a source's synthetic pixels.
    void setSourceColour(const CaptureSource& source, std::uint32_t argb);

    // The icon a window answers with (none set: no icon known).
    void setWindowIcon(std::uint32_t windowID, WindowIcon icon);

    std::vector<Request> requests() const;

    // A packed image of one colour.
    static Image solidImage(int width, int height, std::uint32_t argb);

private:
    mutable std::mutex mutex_;
    std::vector<Screen> screens_;
    std::optional<std::size_t> mainIndex_;
    std::optional<CoordinateSpace> space_;
    ShareableContentAnswer content_{ShareableContent{}, std::nullopt};
    std::optional<std::vector<WindowListEntry>> windowList_ = std::vector<WindowListEntry>{};
    std::deque<ScreenshotAnswer> scripted_;
    std::vector<std::pair<CaptureSource, std::uint32_t>> colours_;
    std::vector<Request> requests_;
    std::vector<std::pair<std::uint32_t, WindowIcon>> icons_;
};

} // namespace platform
