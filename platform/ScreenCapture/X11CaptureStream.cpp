#include "platform/ScreenCapture/X11CaptureStream.h"

#include "platform/X11/X11Connection.h"
#include "platform/X11/X11PixelReader.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a display's place on the root window is looked up again.
constexpr auto kGeometryRefresh = std::chrono::seconds(1);
// Frames the grab thread may have out beside the queued ones: the writer's
// waiting frames (six) and the one it encodes, the last picture the stream
// keeps for repeats, and the one being grabbed.
constexpr int kFramesBesideQueue = 9;
// With nothing damaged, the picture is still grabbed and compared this often,
// in case something drew without telling.
constexpr auto kStillCheck = std::chrono::seconds(1);

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const PixelRect&) const = default;
};

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    int left = std::max(a.x, b.x);
    int top = std::max(a.y, b.y);
    int right = std::min(a.x + a.width, b.x + b.width);
    int bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    if (a.empty()) {
        return b;
    }
    if (b.empty()) {
        return a;
    }
    int left = std::min(a.x, b.x);
    int top = std::min(a.y, b.y);
    int right = std::max(a.x + a.width, b.x + b.width);
    int bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

// Whether rows [top, top + count) of two frames of one size hold the same pixels.
bool sameRows(const PixelBuffer& a, const PixelBuffer& b, int top, int count) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return false;
    }
    top = std::clamp(top, 0, a.height());
    int end = std::clamp(top + count, top, a.height());
    auto bytes = static_cast<std::size_t>(a.width()) * 4;
    for (int y = top; y < end; ++y) {
        if (std::memcmp(a.data() + static_cast<std::size_t>(y) * a.bytesPerRow(),
                        b.data() + static_cast<std::size_t>(y) * b.bytesPerRow(), bytes) != 0) {
            return false;
        }
    }
    return true;
}

ErrorObject streamError(long code, std::string text) { return screenCaptureError(code, std::move(text)); }

// Pixel memory that frames share out; a block is free again once no frame
// holds it.
class BlockPool {
public:
    struct Block {
        std::vector<std::uint8_t> bytes;
    };

    explicit BlockPool(int limit) : limit_(limit) {}

    std::shared_ptr<Block> take(std::size_t size) {
        for (auto& block : blocks_) {
            if (block.use_count() == 1) {
                if (block->bytes.size() != size) {
                    block->bytes.assign(size, 0);
                }
                return block;
            }
        }
        if (static_cast<int>(blocks_.size()) >= limit_) {
            return nullptr;
        }
        auto block = std::make_shared<Block>();
        block->bytes.assign(size, 0);
        blocks_.push_back(block);
        return block;
    }

private:
    int limit_;
    std::vector<std::shared_ptr<Block>> blocks_;
};

// One connection to the server and what grabbing through it needs. Lives on
// the grab thread only.
class Grabber {
public:
    Grabber(std::string displayName, int frameLimit)
        : displayName_(std::move(displayName)), frameLimit_(frameLimit), heap_(frameLimit) {}

    ~Grabber() {
        if (connection_ && damage_) {
            xcb_damage_destroy(connection_->get(), damage_);
        }
        // The reader lets the server go of its segments and flushes, then
        // the connection closes.
        reader_.reset();
        sws_freeContext(scaler_);
    }

    std::optional<ErrorObject> connect() {
        connection_ = X11Connection::open(displayName_.empty() ? nullptr : displayName_.c_str());
        if (!connection_ || connection_->hasError()) {
            return streamError(ScreenCaptureErrorCode::noDisplayConnection, "cannot connect to the X server");
        }
        xcb_connection_t* c = connection_->get();
        const xcb_setup_t* setup = xcb_get_setup(c);
        const xcb_screen_t& screen = connection_->screen();
        bool thirtyTwoBits = false;
        for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
            if (formats.data->depth == screen.root_depth) {
                thirtyTwoBits = formats.data->bits_per_pixel == 32;
            }
        }
        if (!thirtyTwoBits || screen.root_depth < 24) {
            return streamError(ScreenCaptureErrorCode::grabFailed, "the display's pixel format is not 32-bit colour");
        }
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
        // Frames point into the segments they were grabbed into: one segment
        // for each frame that may be out.
        reader_.emplace(*connection_, X11PixelReader::Options{shm && shm->present, frameLimit_, false});
        watchDamage();
        refreshRoot();
        return std::nullopt;
    }

    // What changed on the root window since the last call, in root pixels
    // (empty: nothing); none when the server cannot tell (no DAMAGE).
    // Whatever was drawn before this call is in the next grab: the server
    // takes the reset before the grab's request.
    std::optional<PixelRect> takeDamage() {
        if (!damage_) {
            return std::nullopt;
        }
        xcb_connection_t* c = connection_->get();
        PixelRect box;
        bool any = false;
        while (auto event = xcbReply(xcb_poll_for_event(c))) {
            if ((event->response_type & 0x7f) == damageEvent_) {
                const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
                box = unite(box, {notify->area.x, notify->area.y, notify->area.width, notify->area.height});
                any = true;
            }
        }
        if (any) {
            // Empties the damage: the next drawing sends a new notice.
            xcb_damage_subtract(c, damage_, XCB_NONE, XCB_NONE);
            xcb_flush(c);
        }
        return box;
    }

    bool broken() const { return !connection_ || connection_->hasError(); }

    // The root window's size now.
    void refreshRoot() {
        xcb_connection_t* c = connection_->get();
        if (auto reply = xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, connection_->root()), nullptr))) {
            rootRect_ = {0, 0, reply->width, reply->height};
        }
    }

    enum class WindowState { shown, hidden, gone };

    // A window's client area in root pixels.
    WindowState windowRect(xcb_window_t window, PixelRect& rect) {
        xcb_connection_t* c = connection_->get();
        auto attributesCookie = xcb_get_window_attributes(c, window);
        auto geometryCookie = xcb_get_geometry(c, window);
        auto placeCookie = xcb_translate_coordinates(c, window, connection_->root(), 0, 0);
        // Each request's error, if any, is taken and dropped with its reply.
        xcb_generic_error_t* error = nullptr;
        auto attributes = xcbReply(xcb_get_window_attributes_reply(c, attributesCookie, &error));
        xcbReply(std::exchange(error, nullptr));
        auto geometry = xcbReply(xcb_get_geometry_reply(c, geometryCookie, &error));
        xcbReply(std::exchange(error, nullptr));
        auto place = xcbReply(xcb_translate_coordinates_reply(c, placeCookie, &error));
        xcbReply(std::exchange(error, nullptr));
        if (!attributes || !geometry || !place) {
            return WindowState::gone;
        }
        rect = {place->dst_x, place->dst_y, geometry->width, geometry->height};
        return attributes->map_state == XCB_MAP_STATE_VIEWABLE ? WindowState::shown : WindowState::hidden;
    }

    // Grabs the area (root pixels) into a frame of its size; the part that
    // lies off the root window stays black. Null when the grab failed or every
    // frame is still in use.
    std::shared_ptr<const PixelBuffer> grab(const PixelRect& area) {
        PixelRect visible = intersect(area, rootRect_);
        if (visible.empty()) {
            return nullptr;
        }
        auto whole = grabVisible(visible);
        if (!whole || visible == area) {
            return whole;
        }
        auto block = heap_.take(static_cast<std::size_t>(area.width) * area.height * 4);
        if (!block) {
            return nullptr;
        }
        std::fill(block->bytes.begin(), block->bytes.end(), 0);
        int offsetX = visible.x - area.x;
        int offsetY = visible.y - area.y;
        for (int y = 0; y < visible.height; ++y) {
            std::memcpy(block->bytes.data() + (static_cast<std::size_t>(offsetY + y) * area.width + offsetX) * 4,
                        whole->data() + static_cast<std::size_t>(y) * whole->bytesPerRow(),
                        static_cast<std::size_t>(visible.width) * 4);
        }
        const std::uint8_t* data = block->bytes.data();
        return std::make_shared<PixelBuffer>(std::move(block), data, area.width, area.height, area.width * 4);
    }

    // A frame of the given size: the same one when it already has it, else a
    // scaled copy.
    std::shared_ptr<const PixelBuffer> scaled(std::shared_ptr<const PixelBuffer> frame, int width, int height) {
        if (!frame || width <= 0 || height <= 0 || (frame->width() == width && frame->height() == height)) {
            return frame;
        }
        scaler_ = sws_getCachedContext(scaler_, frame->width(), frame->height(), AV_PIX_FMT_BGRA, width, height,
                                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        auto block = scaler_ ? heap_.take(static_cast<std::size_t>(width) * height * 4) : nullptr;
        if (!block) {
            return nullptr;
        }
        const std::uint8_t* source[4] = {frame->data(), nullptr, nullptr, nullptr};
        const int sourceStride[4] = {frame->bytesPerRow(), 0, 0, 0};
        std::uint8_t* target[4] = {block->bytes.data(), nullptr, nullptr, nullptr};
        const int targetStride[4] = {width * 4, 0, 0, 0};
        sws_scale(scaler_, source, sourceStride, 0, frame->height(), target, targetStride);
        const std::uint8_t* data = block->bytes.data();
        return std::make_shared<PixelBuffer>(std::move(block), data, width, height, width * 4);
    }

private:
    // Asks for a notice whenever the damaged part of the root window (drawing
    // in any window shows there) grows beyond what was last reported.
    void watchDamage() {
        xcb_connection_t* c = connection_->get();
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_damage_id);
        if (!extension || !extension->present) {
            return;
        }
        auto version = xcbReply(xcb_damage_query_version_reply(
            c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
        if (!version) {
            return;
        }
        damageEvent_ = static_cast<std::uint8_t>(extension->first_event + XCB_DAMAGE_NOTIFY);
        damage_ = xcb_generate_id(c);
        xcb_damage_create(c, damage_, connection_->root(), XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
        xcb_flush(c);
    }

    // Null when the read failed (a tick without a frame) or every frame is
    // still in use.
    std::shared_ptr<const PixelBuffer> grabVisible(const PixelRect& rect) {
        auto read = reader_->read(connection_->root(), rect.x, rect.y, rect.width, rect.height, [this](std::size_t size) {
            auto block = heap_.take(size);
            std::uint8_t* data = block ? block->bytes.data() : nullptr;
            return X11PixelReader::Memory{std::move(block), data};
        });
        auto* pixels = std::get_if<X11PixelReader::Pixels>(&read);
        if (!pixels) {
            return nullptr;
        }
        return std::make_shared<PixelBuffer>(std::move(pixels->owner), pixels->data, rect.width, rect.height,
                                             rect.width * 4);
    }

    std::string displayName_;
    int frameLimit_;
    std::unique_ptr<X11Connection> connection_;
    std::optional<X11PixelReader> reader_;
    PixelRect rootRect_;
    xcb_damage_damage_t damage_ = 0;
    std::uint8_t damageEvent_ = 0;
    BlockPool heap_;
    SwsContext* scaler_ = nullptr;
};

// What the stream and its grab thread share; the thread holds it, so it
// outlives a stream dropped while grabbing.
struct GrabState {
    GrabState(CaptureSource source, StreamConfiguration configuration, StreamStopHandler stopHandler,
              std::string displayName, std::shared_ptr<ScreenCapture> capture)
        : source(source),
          configuration(configuration),
          stopHandler(std::move(stopHandler)),
          displayName(std::move(displayName)),
          capture(std::move(capture)),
          samples(configuration.queueDepth) {}

    enum class Phase { idle, starting, running, stopped };

    const CaptureSource source;
    const StreamConfiguration configuration;
    const StreamStopHandler stopHandler;
    const std::string displayName;
    const std::shared_ptr<ScreenCapture> capture;
    StreamSampleQueue samples;

    std::mutex mutex;
    std::condition_variable wake;
    Phase phase = Phase::idle;
    bool stopRequested = false;
};

class X11CaptureStream : public CaptureStream, public std::enable_shared_from_this<X11CaptureStream> {
public:
    explicit X11CaptureStream(std::shared_ptr<GrabState> state) : state_(std::move(state)) {}

    ~X11CaptureStream() override {
        {
            std::lock_guard lock(state_->mutex);
            state_->stopRequested = true;
        }
        state_->wake.notify_all();
        std::lock_guard lock(threadMutex_);
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();
            } else {
                thread_.join();
            }
        }
    }

    void addStreamOutput(StreamSampleHandler handler, std::shared_ptr<Executor> queue) override {
        std::lock_guard lock(state_->mutex);
        if (state_->phase != GrabState::Phase::idle || state_->samples.hasOutput()) {
            throw PlatformError(streamError(CaptureStreamErrorCode::alreadyStarted, "the output is already set"));
        }
        if (!handler || !queue) {
            throw PlatformError(streamError(CaptureStreamErrorCode::noOutput, "no sample handler or queue"));
        }
        state_->samples.setOutput(std::move(handler), std::move(queue));
    }

    void startCapture(StreamCompletion completion) override {
        std::lock_guard lock(state_->mutex);
        if (state_->phase != GrabState::Phase::idle) {
            answer(std::move(completion),
                   streamError(CaptureStreamErrorCode::alreadyStarted, "the stream was started before"));
            return;
        }
        state_->phase = GrabState::Phase::starting;
        std::lock_guard threadLock(threadMutex_);
        thread_ = std::thread([state = state_, weak = weak_from_this(), completion = std::move(completion)] {
            run(state, weak, completion);
        });
    }

    void stopCapture(StreamCompletion completion) override {
        {
            std::lock_guard lock(state_->mutex);
            bool live = state_->phase == GrabState::Phase::starting || state_->phase == GrabState::Phase::running;
            if (!live || state_->stopRequested) {
                answer(std::move(completion),
                       streamError(CaptureStreamErrorCode::notRunning, "the stream is not running"));
                return;
            }
            state_->stopRequested = true;
        }
        state_->wake.notify_all();
        Dispatch::pool().async([self = shared_from_this(), completion = std::move(completion)] {
            {
                std::lock_guard lock(self->threadMutex_);
                if (self->thread_.joinable()) {
                    self->thread_.join();
                }
            }
            self->state_->samples.clear();
            if (completion) {
                completion(std::nullopt);
            }
        });
    }

private:
    static void answer(StreamCompletion completion, std::optional<ErrorObject> error) {
        Dispatch::pool().async([completion = std::move(completion), error = std::move(error)] {
            if (completion) {
                completion(error);
            }
        });
    }

    // Where the source lies now, in root pixels; none when it is gone.
    struct Placement {
        enum class Kind { place, hidden, gone, unknown } kind = Kind::unknown;
        PixelRect rect;
    };

    static Placement placeDisplay(GrabState& state) {
        auto capture = state.capture ? state.capture : ScreenCapture::sharedPointer();
        auto content = capture->shareableContent(false, false);
        if (!content.content) {
            return {Placement::Kind::unknown, {}};
        }
        for (const auto& display : content.content->displays) {
            if (display.displayID == state.source.id) {
                Rect root = capture->coordinateSpace().rootFromServer(display.frame);
                return {Placement::Kind::place,
                        {static_cast<int>(std::lround(root.x)), static_cast<int>(std::lround(root.y)),
                         static_cast<int>(std::lround(root.width)), static_cast<int>(std::lround(root.height))}};
            }
        }
        return {Placement::Kind::gone, {}};
    }

    static void run(std::shared_ptr<GrabState> state, std::weak_ptr<X11CaptureStream> weak,
                    StreamCompletion startCompletion) {
        const auto& configuration = state->configuration;
        Grabber grabber(state->displayName, configuration.queueDepth + kFramesBesideQueue);
        auto failure = grabber.connect();
        Placement display;
        if (!failure && state->source.kind == CaptureSource::Kind::display) {
            display = placeDisplay(*state);
            if (display.kind != Placement::Kind::place) {
                failure = streamError(CaptureStreamErrorCode::sourceGone, "the display is not connected");
            }
        }
        if (!failure && state->source.kind == CaptureSource::Kind::window) {
            PixelRect rect;
            if (grabber.windowRect(state->source.id, rect) == Grabber::WindowState::gone) {
                failure = streamError(CaptureStreamErrorCode::sourceGone, "the window does not exist");
            }
        }
        {
            std::lock_guard lock(state->mutex);
            state->phase = failure ? GrabState::Phase::stopped : GrabState::Phase::running;
        }
        if (startCompletion) {
            startCompletion(failure);
        }
        if (failure) {
            return;
        }

        auto interval = configuration.minimumFrameInterval.count() > 0 ? configuration.minimumFrameInterval
                                                                       : std::chrono::nanoseconds(33'333'333);
        auto nextTick = SteadyClock::now();
        auto nextRefresh = nextTick + kGeometryRefresh;
        std::optional<ErrorObject> stoppedBy;
        // The last frame with a picture of its own, the area it shows, and
        // whether the next tick must grab whatever the damage says.
        std::shared_ptr<const PixelBuffer> shown;
        PixelRect shownArea;
        bool grabNext = true;
        auto nextStillCheck = nextTick + kStillCheck;
        for (;;) {
            {
                std::unique_lock lock(state->mutex);
                if (state->wake.wait_until(lock, nextTick, [&] { return state->stopRequested; })) {
                    break;
                }
            }
            auto now = SteadyClock::now();
            nextTick += interval;
            if (nextTick < now) {
                nextTick = now + interval; // fell behind: skip the missed ticks
            }
            if (grabber.broken()) {
                stoppedBy = streamError(CaptureStreamErrorCode::connectionLost, "the X server connection was lost");
                break;
            }
            PixelRect area;
            if (state->source.kind == CaptureSource::Kind::display) {
                if (now >= nextRefresh) {
                    nextRefresh = now + kGeometryRefresh;
                    grabber.refreshRoot();
                    auto placed = placeDisplay(*state);
                    if (placed.kind == Placement::Kind::gone) {
                        stoppedBy = streamError(CaptureStreamErrorCode::sourceGone, "the display was disconnected");
                        break;
                    }
                    if (placed.kind == Placement::Kind::place) {
                        display = placed;
                    }
                }
                area = display.rect;
            } else {
                auto shown = grabber.windowRect(state->source.id, area);
                if (shown == Grabber::WindowState::gone) {
                    stoppedBy = streamError(CaptureStreamErrorCode::sourceGone, "the window was closed");
                    break;
                }
                if (shown == Grabber::WindowState::hidden) {
                    continue;
                }
                if (now >= nextRefresh) {
                    nextRefresh = now + kGeometryRefresh;
                    grabber.refreshRoot();
                }
            }
            auto frame = nextFrame(grabber, *state, area, now, shown, shownArea, grabNext, nextStillCheck);
            auto stream = weak.lock();
            if (!stream) {
                break;
            }
            if (frame) {
                state->samples.push(stream, SampleBuffer::forImage(std::move(frame), now.time_since_epoch()));
            }
        }
        {
            std::lock_guard lock(state->mutex);
            state->phase = GrabState::Phase::stopped;
        }
        if (stoppedBy) {
            state->samples.clear();
            if (auto stream = weak.lock(); stream && state->stopHandler) {
                state->stopHandler(*stream, *stoppedBy);
            }
        }
    }

    // This tick's frame. Unchanged content (nothing damaged in the area, or a
    // grab equal to the last picture) gives a repeat of the last picture:
    // no grab, no conversion, no encode, and its time still moves on. Null
    // when the grab failed.
    static std::shared_ptr<const PixelBuffer> nextFrame(Grabber& grabber, const GrabState& state, const PixelRect& area,
                                                        SteadyClock::time_point now,
                                                        std::shared_ptr<const PixelBuffer>& shown,
                                                        PixelRect& shownArea, bool& grabNext,
                                                        SteadyClock::time_point& nextStillCheck) {
        auto damage = grabber.takeDamage();
        PixelRect damaged = damage ? intersect(*damage, area) : area;
        bool sameArea = shown && area == shownArea;
        bool changed = grabNext || !sameArea || !damaged.empty();
        bool stillCheck = !changed && now >= nextStillCheck;
        if (!changed && !stillCheck) {
            return PixelBuffer::repeating(shown);
        }
        const auto& configuration = state.configuration;
        auto frame = grabber.scaled(grabber.grab(area), configuration.width, configuration.height);
        if (!frame) {
            grabNext = true;
            return nullptr;
        }
        // Only the damaged rows can differ, when the frame maps 1:1 onto the
        // area and the last tick's damage was all taken into account.
        bool oneToOne = frame->width() == area.width && frame->height() == area.height;
        int top = 0;
        int rows = frame->height();
        if (changed && !grabNext && oneToOne && damage) {
            top = damaged.y - area.y;
            rows = damaged.height;
        }
        grabNext = false;
        nextStillCheck = now + kStillCheck;
        if (sameArea && sameRows(*frame, *shown, top, rows)) {
            return PixelBuffer::repeating(shown);
        }
        shown = frame;
        shownArea = area;
        return frame;
    }

    std::shared_ptr<GrabState> state_;
    std::mutex threadMutex_;
    std::thread thread_;
};

} // namespace

X11CaptureStreams::X11CaptureStreams(std::string displayName, std::shared_ptr<ScreenCapture> capture)
    : displayName_(std::move(displayName)), capture_(std::move(capture)) {}

std::shared_ptr<CaptureStream> X11CaptureStreams::makeStream(const CaptureSource& source,
                                                             const StreamConfiguration& configuration,
                                                             StreamStopHandler stopHandler) {
    return std::make_shared<X11CaptureStream>(
        std::make_shared<GrabState>(source, configuration, std::move(stopHandler), displayName_, capture_));
}

} // namespace platform
