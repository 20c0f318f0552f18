#pragma once

#include "platform/Media/SampleBuffer.h"
#include "platform/Reporter/ErrorObject.h"
#include "platform/ScreenCapture/PixelBlockPool.h"
#include "platform/ScreenCapture/PixelRect.h"
#include "platform/X11/X11PixelReader.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct SwsContext;

namespace platform {

class X11Connection;

// A stream's own connection to the server and what grabbing through it needs:
// the root window's size, what was drawn since the last look (X DAMAGE), a
// window's place, and frames of an area at the stream's size, in memory of a
// fixed number of frames. Lives on the stream's grab thread only.
class X11StreamGrabber {
public:
    // At most `frameLimit` frames it made may be held at once.
    X11StreamGrabber(std::string displayName, int frameLimit);
    ~X11StreamGrabber();
    X11StreamGrabber(const X11StreamGrabber&) = delete;
    X11StreamGrabber& operator=(const X11StreamGrabber&) = delete;

    // Opens the connection; the error when there is none or its pixels are
    // not 32-bit colour.
    std::optional<ErrorObject> connect();

    // What changed on the root window since the last call, in root pixels
    // (empty: nothing); none when the server cannot tell (no DAMAGE).
    // Whatever was drawn before this call is in the next grab: the server
    // takes the reset before the grab's request.
    std::optional<PixelRect> takeDamage();

    bool broken() const;

    // The root window's size now.
    void refreshRoot();

    enum class WindowState { shown, hidden, gone };

    // A window's client area in root pixels.
    WindowState windowRect(xcb_window_t window, PixelRect& rect);

    // Grabs the area (root pixels) into a frame of its size; the part that
    // lies off the root window stays black. Null when the grab failed or every
    // frame is still in use.
    std::shared_ptr<const PixelBuffer> grab(const PixelRect& area);

    // A frame of the given size: the same one when it already has it, else a
    // scaled copy.
    std::shared_ptr<const PixelBuffer> scaled(std::shared_ptr<const PixelBuffer> frame, int width, int height);

private:
    void watchDamage();
    std::shared_ptr<const PixelBuffer> grabVisible(const PixelRect& rect);

    std::string displayName_;
    int frameLimit_;
    std::unique_ptr<X11Connection> connection_;
    std::optional<X11PixelReader> reader_;
    PixelRect rootRect_;
    xcb_damage_damage_t damage_ = 0;
    std::uint8_t damageEvent_ = 0;
    PixelBlockPool heap_;
    SwsContext* scaler_ = nullptr;
};

} // namespace platform
