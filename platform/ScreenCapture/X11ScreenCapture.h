#pragma once

#include "platform/Dispatch/SerialQueue.h"
#include "platform/ScreenCapture/ScreenCapture.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace platform {

class X11CompositeRedirect;
class X11ShmSegment;

// The desktop as X11 shows it: screens and capture displays are the RandR 1.5
// monitors (the whole root when RandR has none), windows are the window
// manager's client list (the root's children when no window manager runs),
// and screenshots are read with MIT-SHM GetImage (plain GetImage when shared
// memory is not available). A window is read from its composite pixmap, so
// covered parts show the window itself.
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
    void captureImage(const CaptureSource& source, const ScreenshotConfiguration& configuration,
                      ScreenshotCompletion completion) override;
    // _NET_WM_ICON nearest the size, else the desktop entry's icon for WM_CLASS.
    WindowIcon windowIcon(std::uint32_t windowID, int pixelSize) override;

    // A monitor as RandR reports it, in root pixels.
    struct Monitor {
        std::string name;
        std::uint32_t displayID = 0;
        bool primary = false;
        Rect root;  // root pixels
        double millimetresWide = 0;
    };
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
    struct Atoms;
    struct WindowInfo;

    X11ScreenCapture(xcb_connection_t* connection, int screenNumber, const std::string& displayName);

    std::vector<WindowInfo> windowsFrontToBack();
    std::optional<WindowInfo> describeWindow(std::uint32_t window, const CoordinateSpace& space, const Rect& rootArea);
    std::optional<Rect> clientAreaInRoot(std::uint32_t window);
    std::uint32_t topLevelAncestor(std::uint32_t window);
    ScreenshotAnswer readDrawable(std::uint32_t drawable, int x, int y, int width, int height, bool keepAlpha);
    std::vector<std::uint32_t> windowListProperty(std::uint32_t window, std::uint32_t atom);
    std::optional<std::uint32_t> cardinalProperty(std::uint32_t window, std::uint32_t atom);
    std::optional<std::string> stringProperty(std::uint32_t window, std::uint32_t atom, std::uint32_t type);
    std::string atomName(std::uint32_t atom);
    CoordinateSpace spaceFor(const std::vector<Monitor>& monitors, double scale) const;
    // The root window's current size, in root pixels.
    Rect rootRect();

    xcb_connection_t* connection_;
    std::uint32_t root_;
    // The root's size when the connection was made; used only when the
    // server does not answer for the current one.
    Rect setupRootRect_;
    std::unique_ptr<Atoms> atoms_;
    bool hasRandr15_ = false;
    bool hasShm_ = false;
    bool hasComposite_ = false;
    std::mutex grabMutex_;  // guards the shared-memory segment
    std::shared_ptr<X11ShmSegment> shm_;
    std::unique_ptr<SerialQueue> worker_;
    std::unique_ptr<X11CompositeRedirect> redirect_;
};

} // namespace platform
