#pragma once

#include "platform/Dispatch/SerialQueue.h"
#include "platform/ScreenCapture/ScreenCapture.h"
#include "platform/ScreenCapture/X11Monitors.h"
#include "platform/ScreenCapture/X11WindowList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class X11Connection;
class X11ScreenGrabber;

// The desktop as X11 shows it: screens and capture displays are the RandR 1.5
// monitors (the whole root when RandR has none; X11Monitors), windows are the
// window manager's client list (the root's children when no window manager
// runs; X11WindowList), and screenshots are read with MIT-SHM GetImage (plain
// GetImage when shared memory is not available; X11ScreenGrabber). A window
// is read from its composite pixmap, so covered parts show the window itself.
class X11ScreenCapture : public ScreenCapture {
public:
    // Connects to the named display (empty: $DISPLAY); none when that fails.
    static std::shared_ptr<X11ScreenCapture> connect(const std::string& displayName = {});
    ~X11ScreenCapture() override;

    std::vector<Screen> screens() override;
    std::optional<Screen> mainScreen() override;
    CoordinateSpace coordinateSpace() override;
    ShareableContentAnswer shareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly) override;
    std::optional<std::vector<WindowListEntry>> windowList(unsigned options) override;
    ScreenshotAnswer takeScreenshot(const CaptureSource& source, const ScreenshotConfiguration& configuration) override;
    // Reads the whole root once on the worker, unless a segment large enough
    // for it is there already.
    void prepareScreenshots() override;
    // Redirects the window's top-level on the worker (see X11ScreenGrabber).
    void prepareWindow(std::uint32_t windowID) override;
    void captureImage(const CaptureSource& source, const ScreenshotConfiguration& configuration,
                      ScreenshotCompletion completion) override;
    // _NET_WM_ICON nearest the size, else the desktop entry's icon for WM_CLASS.
    WindowIcon windowIcon(std::uint32_t windowID, int pixelSize) override;

    using Monitor = X11Monitor;
    // The monitors, the primary one first.
    std::vector<Monitor> monitors();
    // Device pixels per point: Xft.dpi / 96, 1.0 when unset.
    double scale();
    // Reads a rectangle of the root window (root pixels, clipped to the root).
    ScreenshotAnswer grabRoot(const Rect& rootPixels);
    // Reads a window's client area from its composite pixmap, so covered parts
    // show the window itself (without a compositing manager the window is
    // redirected automatically first, and its first picture waits until its
    // client has drawn it again); the screen area when Composite is missing.
    ScreenshotAnswer grabWindow(std::uint32_t windowID);
    // Whether a compositing manager owns the screen's composite selection.
    bool compositingManagerRuns();
    // Whether the window manager publishes its stacking list.
    bool windowManagerRuns();

private:
    X11ScreenCapture(std::unique_ptr<X11Connection> connection, const std::string& displayName);

    std::vector<X11WindowInfo> windowsFrontToBack();

    // Declared first: the parts below use it until they are gone.
    std::unique_ptr<X11Connection> connection_;
    std::unique_ptr<X11Monitors> monitors_;
    std::unique_ptr<X11WindowList> windows_;
    std::unique_ptr<X11ScreenGrabber> grabber_;
    std::unique_ptr<SerialQueue> worker_;
};

} // namespace platform
