#include "platform/Media/AssetWriter.h"
#include "platform/Media/AssetWriterError.h"
#include "platform/Media/H264Encoder.h"
#include "platform/Media/Mp4Muxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The writer runs two stages on its own thread: the encoder (H264Encoder)
// and the MP4 muxer (Mp4Muxer). Here: the queue between the caller and that
// thread, the session's timing, and the writer's state.

namespace platform {
namespace {

// Frames that may wait for the encoder beside the one it is working on: a
// fifth of a second at 30 frames per second, enough to ride out the encoder's
// uneven pace on two busy cores. A frame offered while they are all taken is
// refused: the capture keeps its pace and the step loses a frame instead of
// falling behind.
constexpr std::size_t kPendingFrames = 6;

} // namespace

struct AssetWriterEngine {
    struct Frame {
        std::shared_ptr<const PixelBuffer> pixels;
        std::int64_t pts = 0;
    };

    AssetWriterEngine(int fd, std::string name) : muxer(fd, std::move(name)) {}

    // --- set up (under the mutex, before the thread exists) ---

    std::optional<ErrorObject> openEncoder() {
        if (auto failure = encoder.open(*settings, muxer.wantsGlobalHeader())) {
            return failure;
        }
        if (auto failure = muxer.addVideoTrack(encoder.context(), H264Encoder::timeBase)) {
            return failure;
        }
        return encoder.allocatePicture();
    }

    // --- the writer's thread ---

    // Hands the encoder's packets to the muxer, counting the frames written.
    std::optional<ErrorObject> writePacket(AVPacket& packet) {
        if (auto failure = muxer.writePacket(packet, H264Encoder::timeBase, H264Encoder::nominalFrameRate)) {
            return failure;
        }
        ++framesWritten;
        return std::nullopt;
    }

    std::optional<ErrorObject> encode(const Frame& next) {
        return encoder.encode(*next.pixels, next.pts, sink);
    }

    std::optional<ErrorObject> encodeAgain(std::int64_t pts) { return encoder.encodeAgain(pts, sink); }

    std::optional<ErrorObject> finishFile() {
        if (auto failure = encoder.drain(sink)) {
            return failure;
        }
        if (framesWritten == 0) {
            return assetWriterError(AVERROR_INVALIDDATA, "no frame was written to " + muxer.name());
        }
        return muxer.finish();
    }

    void run() {
        bool failed = false;
        for (;;) {
            Frame next;
            std::function<void()> done;
            std::int64_t lastShownUntil = -1;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return cancelled || finishRequested || !pending.empty(); });
                if (cancelled) {
                    status = AssetWriter::Status::cancelled;
                    pending.clear();
                    lock.unlock();
                    // The encoder's threads end here, before the writer's
                    // own is joined, whoever still holds the input.
                    encoder.release();
                    return;
                }
                if (!pending.empty()) {
                    next = std::move(pending.front());
                    pending.pop_front();
                } else {
                    done = std::move(completion);
                    lastShownUntil = shownUntil;
                }
            }
            if (done) {
                std::optional<ErrorObject> failure;
                if (!failed && lastShownUntil >= 0) {
                    failure = encodeAgain(lastShownUntil);
                }
                if (!failed && !failure) {
                    failure = finishFile();
                }
                encoder.release();
                {
                    std::lock_guard lock(mutex);
                    if (failure) {
                        status = AssetWriter::Status::failed;
                        error = failure;
                    } else if (!failed) {
                        status = AssetWriter::Status::completed;
                    }
                }
                done();
                return;
            }
            if (failed) {
                continue;
            }
            if (auto failure = encode(next)) {
                failed = true;
                std::lock_guard lock(mutex);
                status = AssetWriter::Status::failed;
                error = failure;
                pending.clear();
            }
        }
    }

    bool isReady() const {
        return status == AssetWriter::Status::writing && !inputFinished && !finishRequested &&
               pending.size() < kPendingFrames;
    }

    // Declared before the encoder: the encoder goes first, the file last.
    Mp4Muxer muxer;
    H264Encoder encoder;
    const H264Encoder::PacketSink sink = [this](AVPacket& packet) { return writePacket(packet); };
    std::atomic<std::int64_t> framesWritten{0};

    mutable std::mutex mutex;
    std::condition_variable wake;
    AssetWriter::Status status = AssetWriter::Status::unknown;
    std::optional<ErrorObject> error;
    std::optional<VideoOutputSettings> settings;
    std::optional<VideoDimensions> sourceSize;
    bool inputFinished = false;
    std::optional<MediaTime> sessionStart;
    std::optional<MediaTime> sessionEnd;
    std::int64_t lastPts = -1;
    // The last frame queued with a picture of its own, and the time up to
    // which repeats of it kept it showing (-1: no repeat came after it).
    std::weak_ptr<const PixelBuffer> lastPicture;
    std::int64_t shownUntil = -1;
    std::deque<Frame> pending;
    bool finishRequested = false;
    bool cancelled = false;
    std::function<void()> completion;
};

// --- AssetWriterInput ---

AssetWriterInput::AssetWriterInput(MediaType mediaType, VideoOutputSettings outputSettings,
                                   std::shared_ptr<const FormatDescription> sourceFormatHint)
    : mediaType_(mediaType), outputSettings_(outputSettings), sourceFormatHint_(std::move(sourceFormatHint)) {}

bool AssetWriterInput::isReadyForMoreMediaData() const {
    if (!engine_) {
        return false;
    }
    std::lock_guard lock(engine_->mutex);
    return engine_->isReady();
}

void AssetWriterInput::markAsFinished() {
    if (engine_) {
        std::lock_guard lock(engine_->mutex);
        engine_->inputFinished = true;
    }
}

// --- PixelBufferAdaptor ---

PixelBufferAdaptor::PixelBufferAdaptor(std::shared_ptr<AssetWriterInput> input) : input_(std::move(input)) {}

bool PixelBufferAdaptor::appendPixelBuffer(std::shared_ptr<const PixelBuffer> pixelBuffer, MediaTime time) {
    auto& engine = input_->engine_;
    if (!engine || !pixelBuffer) {
        return false;
    }
    std::unique_lock lock(engine->mutex);
    if (!engine->isReady() || !engine->sessionStart || time < *engine->sessionStart ||
        (engine->sessionEnd && time > *engine->sessionEnd) || !engine->sourceSize ||
        pixelBuffer->width() != engine->sourceSize->width || pixelBuffer->height() != engine->sourceSize->height) {
        return false;
    }
    auto offset = (time - *engine->sessionStart).count();
    constexpr AVRational timeBase = H264Encoder::timeBase;
    std::int64_t pts = av_rescale_rnd(offset, timeBase.den, 1'000'000'000LL * timeBase.num, AV_ROUND_NEAR_INF);
    if (pts <= engine->lastPts) {
        return false;
    }
    engine->lastPts = pts;
    const auto& original = pixelBuffer->repeatedFrame();
    if (original && original == engine->lastPicture.lock()) {
        // Nothing changed since the last picture: no encode, it just shows longer.
        engine->shownUntil = pts;
        return true;
    }
    // A repeat of a picture the writer never took stands for that picture.
    engine->lastPicture = original ? original : pixelBuffer;
    engine->shownUntil = -1;
    engine->pending.push_back({std::move(pixelBuffer), pts});
    lock.unlock();
    engine->wake.notify_one();
    return true;
}

// --- AssetWriter ---

AssetWriter::AssetWriter(int fd, std::string name, FileType) {
    // Failures reach the caller as errors; the libraries' chatter stays quiet.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    engine_ = std::make_shared<AssetWriterEngine>(fd, std::move(name));
}

AssetWriter::~AssetWriter() {
    {
        std::lock_guard lock(engine_->mutex);
        // A finish under way runs to its answer; anything else stops now.
        if (!engine_->finishRequested) {
            engine_->cancelled = true;
        }
    }
    engine_->wake.notify_all();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

bool AssetWriter::canAddInput(const AssetWriterInput& input) const {
    std::lock_guard lock(engine_->mutex);
    const auto& out = input.outputSettings();
    return engine_->status == Status::unknown && !engine_->settings && input.mediaType() == MediaType::video &&
           out.codec == VideoCodec::h264 && out.width > 0 && out.height > 0 && out.width <= 16384 &&
           out.height <= 16384 && out.compressionProperties.averageBitRate > 0 &&
           avcodec_find_encoder_by_name("libx264") != nullptr;
}

void AssetWriter::addInput(const std::shared_ptr<AssetWriterInput>& input) {
    if (!canAddInput(*input)) {
        return;
    }
    std::lock_guard lock(engine_->mutex);
    engine_->settings = input->outputSettings();
    engine_->sourceSize = VideoDimensions{input->outputSettings().width, input->outputSettings().height};
    input->engine_ = engine_;
}

bool AssetWriter::startWriting() {
    std::unique_lock lock(engine_->mutex);
    if (engine_->status != Status::unknown) {
        return false;
    }
    std::optional<ErrorObject> failure;
    if (!engine_->settings) {
        failure = assetWriterError(AVERROR(EINVAL), "the writer has no input");
    } else {
        failure = engine_->openEncoder();
    }
    if (failure) {
        engine_->encoder.release();
        engine_->status = Status::failed;
        engine_->error = failure;
        return false;
    }
    engine_->status = Status::writing;
    thread_ = std::thread([engine = engine_] { engine->run(); });
    return true;
}

void AssetWriter::startSessionAtSourceTime(MediaTime time) {
    std::lock_guard lock(engine_->mutex);
    if (!engine_->sessionStart) {
        engine_->sessionStart = time;
    }
}

void AssetWriter::endSessionAtSourceTime(MediaTime time) {
    std::lock_guard lock(engine_->mutex);
    engine_->sessionEnd = time;
}

void AssetWriter::finishWriting(std::function<void()> completion) {
    // Once the finish is handed over, the writer's thread may run the
    // completion at any moment, and the completion may destroy this writer:
    // from then on only the local hold of the engine is touched, and the
    // thread is woken while the lock is still held.
    std::shared_ptr<AssetWriterEngine> engine = engine_;
    std::unique_lock lock(engine->mutex);
    if (engine->finishRequested || engine->status != Status::writing) {
        if (engine->status == Status::unknown) {
            engine->status = Status::failed;
            engine->error = assetWriterError(AVERROR(EINVAL), "writing never started for " + engine->muxer.name());
        }
        lock.unlock();
        if (completion) {
            completion();
        }
        return;
    }
    engine->finishRequested = true;
    engine->completion = completion ? std::move(completion) : [] {};
    engine->wake.notify_all();
}

AssetWriter::Status AssetWriter::status() const {
    std::lock_guard lock(engine_->mutex);
    return engine_->status;
}

std::optional<ErrorObject> AssetWriter::error() const {
    std::lock_guard lock(engine_->mutex);
    return engine_->error;
}

std::int64_t AssetWriter::framesWritten() const { return engine_->framesWritten.load(); }

std::jthread AssetWriter::prepareEncoder() {
    static std::once_flag prepared;
    std::jthread preparing;
    std::call_once(prepared, [&] {
        preparing = std::jthread([] {
            // An encoder as a step opens it, at a small size; nothing is encoded.
            VideoOutputSettings settings;
            settings.width = 64;
            settings.height = 64;
            settings.compressionProperties = {6'000'000, H264ProfileLevel::highAutoLevel};
            H264Encoder encoder;
            encoder.open(settings, true);
            encoder.release();
        });
    });
    return preparing;
}

} // namespace platform
