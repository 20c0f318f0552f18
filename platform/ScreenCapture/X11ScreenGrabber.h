#pragma once

#include "platform/Geometry/Geometry.h"
#include "platform/ScreenCapture/ScreenCapture.h"
#include "platform/ScreenCapture/X11CompositeRedirect.h"
#include "platform/X11/X11PixelReader.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

class X11Connection;

// Screenshots of an X11 screen: an area of the root window, or a window read
// from its composite pixmap, so covered parts show the window itself. Pixels
// come through MIT-SHM (plain GetImage when shared memory is not available,
// or QUORVANE_NO_SHM is set). Any thread: one read at a time.
class X11ScreenGrabber {
public:
    // `displayName` names the server of `connection` (empty: $DISPLAY).
    X11ScreenGrabber(X11Connection& connection, const std::string& displayName);

    // Reads a rectangle of the root window (root pixels, clipped to the root).
    ScreenshotAnswer grabRoot(const Rect& rootPixels);
    // Reads a window's client area from its composite pixmap (without a
    // compositing manager the window is redirected automatically first, and
    // its first picture waits until its client has drawn it again); the
    // screen area when Composite is missing.
    ScreenshotAnswer grabWindow(std::uint32_t windowID);
    // Redirects the window's top-level now, as its first grab would, and
    // waits as that grab would for its client to draw it again. Nothing when
    // a compositing manager runs or Composite is missing.
    void prepareWindow(std::uint32_t windowID);
    // Whether a compositing manager owns the screen's composite selection.
    bool compositingManagerRuns();
    // Whether a read of `size` bytes finds its shared memory ready (or needs
    // none).
    bool readyFor(std::size_t size);

private:
    std::uint32_t topLevelOf(std::uint32_t windowID);
    ScreenshotAnswer readDrawable(std::uint32_t drawable, int x, int y, int width, int height, bool keepAlpha);

    X11Connection& connection_;
    bool hasComposite_ = false;
    std::mutex readMutex_;  // guards the reader
    X11PixelReader reader_;
    X11CompositeRedirect redirect_;
};

} // namespace platform
