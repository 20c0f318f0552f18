/*
 * Takes X11 screenshots. grabRoot rounds a root rectangle out to whole pixels. grabWindow names
 * the composite pixmap of a redirected top-level and reads the client area out of it; when that
 * fails, it reads the window's visible part straight off the screen. Both paths end in
 * readDrawable, which holds readMutex_ across the reader call, so reads from any thread go one at
 * a time through the single segment the constructor asks for. prepareWindow and grabWindow share
 * redirect_; a failed pixmap name makes grabWindow forget that top-level.
 */
#include "platform/ScreenCapture/X11ScreenGrabber.h"

#include "platform/X11/X11Connection.h"

#include <xcb/composite.h>

#include <cmath>
#include <cstring>
#include <variant>

namespace platform {
namespace {

// Builds an answer that has no image, only the given error code and text.
ScreenshotAnswer failure(long code, std::string text) {
    return {std::nullopt, screenCaptureError(code, std::move(text))};
}

// Asks for Composite 0.2, the version that brings NameWindowPixmap; no reply counts as absent, and
// any 1.x or 0.2-and-later answer counts as present.
bool hasComposite(X11Connection& connection) {
    xcb_connection_t* c = connection.get();
    auto version = xcbReply(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 2), nullptr));
    return version && (version->major_version > 0 || version->minor_version >= 2);
}

// xError and noMemory leave the switch, so both report the X error code.
std::string describe(const X11PixelReader::Failure& failed) {
    switch (failed.kind) {
    case X11PixelReader::Failure::Kind::unsupportedDepth:
        return "unsupported pixel depth " + std::to_string(failed.depth);
    case X11PixelReader::Failure::Kind::unsupportedFormat:
        return "unsupported pixel format";
    case X11PixelReader::Failure::Kind::xError:
    case X11PixelReader::Failure::Kind::noMemory:
        break;
    }
    return "the server could not read the area (X error " + std::to_string(failed.xErrorCode) + ")";
}

} // namespace

X11ScreenGrabber::X11ScreenGrabber(X11Connection& connection, const std::string& displayName)
    : connection_(connection),
      // One segment, reused: each read's pixels are copied out at once.
      reader_(connection, X11PixelReader::Options{X11PixelReader::sharedMemoryAllowed(connection), 1, true}),
      redirect_(connection.get(), displayName) {
    // Queried once here; later grabs never query the server for Composite again.
    hasComposite_ = hasComposite(connection);
}

// GetImage needs no segment, so the answer is true then; with shared memory it depends on the
// reader having a free segment of at least `size` bytes.
bool X11ScreenGrabber::readyFor(std::size_t size) {
    std::lock_guard lock(readMutex_);
    return !reader_.usesSharedMemory() || reader_.hasFreeSegment(size);
}

ScreenshotAnswer X11ScreenGrabber::readDrawable(std::uint32_t drawable, int x, int y, int width, int height, bool keepAlpha) {
    // Checked before allocating, so a rectangle wholly off the root gives emptyArea rather than a
    // zero-sized image.
    if (width <= 0 || height <= 0) {
        return failure(ScreenCaptureErrorCode::emptyArea, "nothing to capture");
    }
    Image image = Image::allocate(width, height);
    std::uint8_t* pixels = image.mutableRow(0);
    std::lock_guard lock(readMutex_);
    // The reader is offered the image's own pixels as its target; it may fill them directly or
    // hand back pointers into its segment, which the memcpy below copies out while the lock is
    // still held.
    auto read = reader_.read(drawable, x, y, width, height, [pixels](std::size_t) {
        return X11PixelReader::Memory{nullptr, pixels};
    });
    if (auto* failed = std::get_if<X11PixelReader::Failure>(&read)) {
        // A screenshot reports why it has no picture (X11PixelReader::Failure).
        return failure(ScreenCaptureErrorCode::grabFailed, describe(*failed));
    }
    const auto& done = std::get<X11PixelReader::Pixels>(read);
    // Four bytes per pixel: 1920 × 1080 gives 8,294,400 bytes. Here and in the loop below, the
    // image's rows are treated as one contiguous block.
    std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (done.data != pixels) {
        std::memcpy(pixels, done.data, bytes);
    }
    if (!keepAlpha) {
        // The byte above 24 bits of colour is undefined: opaque.
        auto* words = reinterpret_cast<std::uint32_t*>(pixels);
        for (std::size_t i = 0; i < bytes / 4; ++i) {
            // Only the top byte changes: 0x00336699 becomes 0xFF336699.
            words[i] |= 0xFF000000u;
        }
    }
    return {image, std::nullopt};
}

ScreenshotAnswer X11ScreenGrabber::grabRoot(const Rect& rootPixels) {
    // Rounding outward keeps every partly covered pixel: x 10.5 to 20.2 becomes x 10, right 21,
    // width 11. An area wholly off the root leaves a zero size, which readDrawable turns into
    // emptyArea.
    Rect area = rootPixels.intersection(connection_.rootRect());
    int x = static_cast<int>(std::floor(area.x));
    int y = static_cast<int>(std::floor(area.y));
    int right = static_cast<int>(std::ceil(area.maxX()));
    int bottom = static_cast<int>(std::ceil(area.maxY()));
    return readDrawable(connection_.root(), x, y, right - x, bottom - y, false);
}

// The window itself when it is a top-level one (or the root).
std::uint32_t X11ScreenGrabber::topLevelOf(std::uint32_t windowID) {
    std::uint32_t topLevel = connection_.topLevelOf(windowID);
    return topLevel == XCB_WINDOW_NONE ? windowID : topLevel;
}

void X11ScreenGrabber::prepareWindow(std::uint32_t windowID) {
    // Only without a compositing manager, because a running one already keeps each top-level in a
    // pixmap of its own.
    if (hasComposite_ && !compositingManagerRuns()) {
        redirect_.ensureRedirected(topLevelOf(windowID));
    }
}

bool X11ScreenGrabber::compositingManagerRuns() {
    return platform::compositingManagerRuns(connection_.get(), connection_.screenNumber());
}

ScreenshotAnswer X11ScreenGrabber::grabWindow(std::uint32_t windowID) {
    auto area = connection_.rootGeometry(windowID);
    if (!area) {
        return failure(ScreenCaptureErrorCode::noSuchWindow, "no window " + std::to_string(windowID));
    }
    int width = static_cast<int>(area->width);
    int height = static_cast<int>(area->height);

    xcb_connection_t* c = connection_.get();
    // topLevel stays 0 without Composite; it is then never used, because the branch below is
    // skipped.
    std::uint32_t topLevel = hasComposite_ ? topLevelOf(windowID) : 0;
    // The pixmap path is taken when a compositing manager runs or the redirect succeeds; otherwise
    // the window is read off the screen below.
    if (hasComposite_ && (compositingManagerRuns() || redirect_.ensureRedirected(topLevel))) {
        // A redirected top-level window lives in a pixmap of its own; the
        // client area lies at its offset inside its frame.
        auto offset = xcbReply(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, windowID, topLevel, 0, 0), nullptr));
        xcb_pixmap_t pixmap = xcb_generate_id(c);
        // The checked request waits for the server's answer, so the new id is known to name a
        // pixmap before it is read.
        auto error = xcbReply(xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, topLevel, pixmap)));
        if (!error && offset) {
            auto depth = xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, windowID), nullptr));
            // The client area is read at its offset inside the frame's pixmap. Alpha is kept only
            // for a depth-32 window, since other depths leave the top byte undefined.
            ScreenshotAnswer answer = readDrawable(pixmap, offset->dst_x, offset->dst_y, width, height,
                                                   depth && depth->depth == 32);
            // The name is freed right after the read, because readDrawable has already copied the
            // pixels out. A failed read falls through to the screen path.
            xcb_free_pixmap(c, pixmap);
            xcb_flush(c);
            if (answer.image) {
                return answer;
            }
        } else if (error) {
            // After a naming error no pixmap exists to free; forgetting the top-level lets a later
            // grab redirect it anew.
            redirect_.forget(topLevel);
        } else {
            // The name succeeded but the offset is unknown, so the pixmap is freed unread.
            xcb_free_pixmap(c, pixmap);
        }
    }

    // Without Composite only the part on the root can be read; what lies
    // outside it stays black.
    Rect visible = area->intersection(connection_.rootRect());
    if (visible.isEmpty()) {
        return failure(ScreenCaptureErrorCode::emptyArea, "the window is not on screen");
    }
    // Reads the window itself at the visible part's offset inside it. A window at root x -100 and
    // 400 wide gives visible x 0 and width 300, read from window x 100.
    ScreenshotAnswer part = readDrawable(windowID, static_cast<int>(visible.x - area->x), static_cast<int>(visible.y - area->y),
                                         static_cast<int>(visible.width), static_cast<int>(visible.height), false);
    if (!part.image || visible == *area) {
        return part;
    }
    // Pads the visible part into a picture of the window's full size; in the example above, its
    // 300 columns land at column 100 of a 400-wide image.
    Image whole(width, height);
    int left = static_cast<int>(visible.x - area->x);
    int top = static_cast<int>(visible.y - area->y);
    for (int row = 0; row < part.image->height(); ++row) {
        std::memcpy(whole.mutableRow(top + row) + left * 4, part.image->row(row), static_cast<std::size_t>(part.image->width()) * 4);
    }
    return {whole, std::nullopt};
}

} // namespace platform
