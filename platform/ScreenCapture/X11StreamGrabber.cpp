/*
 * Grabs frames for one stream over a connection of its own. connect opens it, checks for 32-bit
 * pixels, makes a reader with one segment per allowed frame, sets up a DAMAGE watch on the root
 * and reads the root's size. Each tick can then ask takeDamage what changed, windowRect where a
 * window lies, grab for an area and scaled for the stream's size. Frame memory comes from heap_, a
 * pool sized to frameLimit, so holding every frame makes grab and scaled return null. refreshRoot,
 * windowRect and grab use the connection and reader unchecked, so they need a successful connect.
 */
#include "platform/ScreenCapture/X11StreamGrabber.h"

#include "platform/ScreenCapture/ScreenCapture.h"
#include "platform/X11/X11Connection.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <utility>
#include <variant>

namespace platform {

X11StreamGrabber::X11StreamGrabber(std::string displayName, int frameLimit)
    : displayName_(std::move(displayName)), frameLimit_(frameLimit), heap_(frameLimit) {}

X11StreamGrabber::~X11StreamGrabber() {
    // The damage object lives on the connection, so it is destroyed while the connection is still
    // open.
    if (connection_ && damage_) {
        xcb_damage_destroy(connection_->get(), damage_);
    }
    // The reader lets the server go of its segments and flushes, then
    // the connection closes.
    reader_.reset();
    // Frees the context that sws_getCachedContext kept between calls to scaled.
    sws_freeContext(scaler_);
}

std::optional<ErrorObject> X11StreamGrabber::connect() {
    // An empty name is passed as null rather than as an empty string.
    connection_ = X11Connection::open(displayName_.empty() ? nullptr : displayName_.c_str());
    if (!connection_ || connection_->hasError()) {
        return screenCaptureError(ScreenCaptureErrorCode::noDisplayConnection, "cannot connect to the X server");
    }
    xcb_connection_t* c = connection_->get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t& screen = connection_->screen();
    bool thirtyTwoBits = false;
    // Looks for the pixmap format of the root's depth; if several entries match, the last one
    // decides.
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == screen.root_depth) {
            thirtyTwoBits = formats.data->bits_per_pixel == 32;
        }
    }
    // Depth 24 or 32 stored in 32 bits passes; depth 16, or depth 24 packed into 24 bits, fails,
    // because frames are handed on at four bytes per pixel.
    if (!thirtyTwoBits || screen.root_depth < 24) {
        return screenCaptureError(ScreenCaptureErrorCode::grabFailed, "the display's pixel format is not 32-bit colour");
    }
    // Frames point into the segments they were grabbed into: one segment
    // for each frame that may be out.
    reader_.emplace(*connection_,
                    X11PixelReader::Options{X11PixelReader::sharedMemoryAllowed(*connection_), frameLimit_, false});
    // Without DAMAGE, damage_ stays 0, so takeDamage answers none from then on.
    watchDamage();
    refreshRoot();
    return std::nullopt;
}

std::optional<PixelRect> X11StreamGrabber::takeDamage() {
    if (!damage_) {
        return std::nullopt;
    }
    xcb_connection_t* c = connection_->get();
    PixelRect box;
    bool any = false;
    // Drains every queued event without blocking; events other than damage notices are read and
    // dropped here as well.
    while (auto event = xcbReply(xcb_poll_for_event(c))) {
        // The mask clears the bit the server sets on events sent with SendEvent, so such copies
        // match too.
        if ((event->response_type & 0x7f) == damageEvent_) {
            const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
            // The notices' boxes are united into one bounding box: (0,0,10,10) and (20,5,10,10)
            // give (0,0,30,15).
            box = unite(box, {notify->area.x, notify->area.y, notify->area.width, notify->area.height});
            any = true;
        }
    }
    if (any) {
        // Empties the damage: the next drawing sends a new notice.
        xcb_damage_subtract(c, damage_, XCB_NONE, XCB_NONE);
        xcb_flush(c);
    }
    // With no notice the box is still default-constructed, which the caller sees as empty rather
    // than none.
    return box;
}

bool X11StreamGrabber::broken() const { return !connection_ || connection_->hasError(); }

void X11StreamGrabber::refreshRoot() {
    xcb_connection_t* c = connection_->get();
    if (auto reply = xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, connection_->root()), nullptr))) {
        rootRect_ = {0, 0, reply->width, reply->height};
    }
}

X11StreamGrabber::WindowState X11StreamGrabber::windowRect(xcb_window_t window, PixelRect& rect) {
    xcb_connection_t* c = connection_->get();
    // All three requests go out before any reply is awaited, so the answers cost a single round
    // trip.
    auto attributesCookie = xcb_get_window_attributes(c, window);
    auto geometryCookie = xcb_get_geometry(c, window);
    auto placeCookie = xcb_translate_coordinates(c, window, connection_->root(), 0, 0);
    // Each request's error, if any, is taken and dropped with its reply.
    xcb_generic_error_t* error = nullptr;
    auto attributes = xcbReply(xcb_get_window_attributes_reply(c, attributesCookie, &error));
    // xcbReply frees the error, and the exchange resets `error` to null before the next reply call
    // fills it.
    xcbReply(std::exchange(error, nullptr));
    auto geometry = xcbReply(xcb_get_geometry_reply(c, geometryCookie, &error));
    xcbReply(std::exchange(error, nullptr));
    auto place = xcbReply(xcb_translate_coordinates_reply(c, placeCookie, &error));
    xcbReply(std::exchange(error, nullptr));
    // `rect` is left untouched when the window is gone.
    if (!attributes || !geometry || !place) {
        return WindowState::gone;
    }
    // The place is the window's origin translated into root coordinates; the size is the window's
    // inside size, without its border.
    rect = {place->dst_x, place->dst_y, geometry->width, geometry->height};
    // An unmapped window counts as hidden, and so does a mapped window whose ancestor is unmapped.
    return attributes->map_state == XCB_MAP_STATE_VIEWABLE ? WindowState::shown : WindowState::hidden;
}

std::shared_ptr<const PixelBuffer> X11StreamGrabber::grab(const PixelRect& area) {
    // Example: an area at x -50 and 200 wide, on a root starting at x 0, gives visible x 0 and
    // width 150.
    PixelRect visible = intersect(area, rootRect_);
    if (visible.empty()) {
        return nullptr;
    }
    auto whole = grabVisible(visible);
    // A padded frame briefly needs two pool blocks, the visible grab's and the copy's; `whole`
    // holds the first until this call returns.
    if (!whole || visible == area) {
        return whole;
    }
    auto block = heap_.take(static_cast<std::size_t>(area.width) * area.height * 4);
    if (!block) {
        return nullptr;
    }
    // Zeroed bytes make the off-root part black with zero alpha.
    std::fill(block->bytes.begin(), block->bytes.end(), 0);
    int offsetX = visible.x - area.x;
    int offsetY = visible.y - area.y;
    for (int y = 0; y < visible.height; ++y) {
        // In the example, each row starts at column offsetX 50; source rows follow the grabbed
        // frame's own stride.
        std::memcpy(block->bytes.data() + (static_cast<std::size_t>(offsetY + y) * area.width + offsetX) * 4,
                    whole->data() + static_cast<std::size_t>(y) * whole->bytesPerRow(),
                    static_cast<std::size_t>(visible.width) * 4);
    }
    const std::uint8_t* data = block->bytes.data();
    return std::make_shared<PixelBuffer>(std::move(block), data, area.width, area.height, area.width * 4);
}

std::shared_ptr<const PixelBuffer> X11StreamGrabber::scaled(std::shared_ptr<const PixelBuffer> frame, int width,
                                                            int height) {
    // A null frame, a non-positive size or a frame already at the size comes back unchanged.
    if (!frame || width <= 0 || height <= 0 || (frame->width() == width && frame->height() == height)) {
        return frame;
    }
    // The context is kept in scaler_ and reused while the source and target sizes stay the same; a
    // change of either makes a new one.
    scaler_ = sws_getCachedContext(scaler_, frame->width(), frame->height(), AV_PIX_FMT_BGRA, width, height,
                                   AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // Null when no context could be made or the pool has no free block.
    auto block = scaler_ ? heap_.take(static_cast<std::size_t>(width) * height * 4) : nullptr;
    if (!block) {
        return nullptr;
    }
    // BGRA is one packed plane, so only the first entry of each array is used.
    const std::uint8_t* source[4] = {frame->data(), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {frame->bytesPerRow(), 0, 0, 0};
    std::uint8_t* target[4] = {block->bytes.data(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {width * 4, 0, 0, 0};
    sws_scale(scaler_, source, sourceStride, 0, frame->height(), target, targetStride);
    const std::uint8_t* data = block->bytes.data();
    return std::make_shared<PixelBuffer>(std::move(block), data, width, height, width * 4);
}

// Asks for a notice whenever the damaged part of the root window (drawing in
// any window shows there) grows beyond what was last reported.
void X11StreamGrabber::watchDamage() {
    xcb_connection_t* c = connection_->get();
    auto notifyEvent = damageNotifyEvent(c);
    // Without a notify event code nothing is watched, and damage_ stays 0.
    if (!notifyEvent) {
        return;
    }
    damageEvent_ = *notifyEvent;
    damage_ = xcb_generate_id(c);
    xcb_damage_create(c, damage_, connection_->root(), XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
    xcb_flush(c);
}

// Null when the read failed or every frame is still in use: the tick goes
// without a frame, unreported (X11PixelReader::Failure says why).
std::shared_ptr<const PixelBuffer> X11StreamGrabber::grabVisible(const PixelRect& rect) {
    // The reader's `size` bytes come from the frame pool; an exhausted pool hands it null data,
    // and the tick goes without a frame.
    auto read = reader_->read(connection_->root(), rect.x, rect.y, rect.width, rect.height, [this](std::size_t size) {
        auto block = heap_.take(size);
        std::uint8_t* data = block ? block->bytes.data() : nullptr;
        return X11PixelReader::Memory{std::move(block), data};
    });
    auto* pixels = std::get_if<X11PixelReader::Pixels>(&read);
    if (!pixels) {
        return nullptr;
    }
    // The read's owner moves into the frame, so the memory holding the pixels stays reserved while
    // the frame is held; rows are packed at width × 4 bytes.
    return std::make_shared<PixelBuffer>(std::move(pixels->owner), pixels->data, rect.width, rect.height,
                                         rect.width * 4);
}

} // namespace platform
