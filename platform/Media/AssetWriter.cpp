#include "platform/Media/AssetWriter.h"
#include "platform/Dispatch/CpuCount.h"
#include "platform/Media/Yuv420Conversion.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

// Frames that may wait for the encoder beside the one it is working on: a
// fifth of a second at 30 frames per second, enough to ride out the encoder's
// uneven pace on two busy cores. A frame offered while they are all taken is
// refused: the capture keeps its pace and the step loses a frame instead of
// falling behind.
constexpr std::size_t kPendingFrames = 6;
// The usual clock of MPEG streams; fine enough for any capture rate.
constexpr AVRational kTimeBase{1, 90000};
// Nominal rate: the encoder's rate-control hint and the last frame's duration.
constexpr AVRational kNominalFrameRate{30, 1};
// Holds 1920x1080 at 30 frames per second on two cores at about three
// quarters of the CPU time of "veryfast", within about 0.1 dB of its quality
// at the same bit rate (see bench/VideoStreamBench.cpp).
constexpr const char* kEncoderPreset = "superfast";
constexpr int kIoBufferSize = 1 << 16;

std::string averrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

ErrorObject writerError(long code, const std::string& description) {
    return ErrorObject{"AssetWriter", code, description, {}};
}

ErrorObject ffmpegError(int code, const std::string& what) {
    return writerError(code, what + ": " + averrorText(code));
}

int writeToFile(void* opaque, std::uint8_t* buffer, int size) {
    int fd = *static_cast<int*>(opaque);
    int written = 0;
    while (written < size) {
        ssize_t n = ::write(fd, buffer + written, static_cast<std::size_t>(size - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return AVERROR(errno);
        }
        written += static_cast<int>(n);
    }
    return written;
}

std::int64_t seekInFile(void* opaque, std::int64_t offset, int whence) {
    int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : AVERROR(errno);
    }
    off_t position = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<std::int64_t>(position);
}

const char* profileName(H264ProfileLevel level) {
    switch (level) {
    case H264ProfileLevel::baselineAutoLevel:
        return "baseline";
    case H264ProfileLevel::mainAutoLevel:
        return "main";
    case H264ProfileLevel::highAutoLevel:
        return "high";
    }
    return "high";
}

int even(int value) { return value + (value & 1); }

} // namespace

struct AssetWriterEngine {
    struct Frame {
        std::shared_ptr<const PixelBuffer> pixels;
        std::int64_t pts = 0;
    };

    explicit AssetWriterEngine(int fileFd, std::string fileName) : fd(fileFd), name(std::move(fileName)) {}
    ~AssetWriterEngine() {
        releaseCodec();
        if (format) {
            if (format->pb) {
                av_freep(&format->pb->buffer);
                avio_context_free(&format->pb);
            }
            avformat_free_context(format);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }

    void releaseCodec() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }

    // --- set up (under the mutex, before the thread exists) ---

    std::optional<ErrorObject> openEncoder() {
        const VideoOutputSettings& out = *settings;
        const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
        if (!encoder) {
            return writerError(AVERROR_ENCODER_NOT_FOUND, "the H.264 encoder (libx264) is not available");
        }
        codec = avcodec_alloc_context3(encoder);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!codec || !packet || !frame) {
            return writerError(AVERROR(ENOMEM), "out of memory");
        }
        // 4:2:0 needs even sizes: an odd edge is padded by repeating its last
        // column or row.
        codec->width = even(out.width);
        codec->height = even(out.height);
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->time_base = kTimeBase;
        codec->framerate = kNominalFrameRate;
        codec->bit_rate = out.compressionProperties.averageBitRate;
        codec->sample_aspect_ratio = AVRational{1, 1};
        codec->color_range = AVCOL_RANGE_MPEG;
        codec->colorspace = AVCOL_SPC_BT709;
        codec->color_primaries = AVCOL_PRI_BT709;
        codec->color_trc = AVCOL_TRC_IEC61966_2_1;
        // x264's own rule (one and a half threads per CPU), over the CPUs
        // this process may use.
        codec->thread_count = static_cast<int>(std::max(1u, availableCpuCount() * 3 / 2));
        if (format->oformat->flags & AVFMT_GLOBALHEADER) {
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", kEncoderPreset, 0);
        av_dict_set(&options, "profile", profileName(out.compressionProperties.profileLevel), 0);
        int result = avcodec_open2(codec, encoder, &options);
        av_dict_free(&options);
        if (result < 0) {
            return ffmpegError(result, "cannot open the H.264 encoder");
        }

        stream = avformat_new_stream(format, nullptr);
        if (!stream) {
            return writerError(AVERROR(ENOMEM), "cannot add the video track");
        }
        stream->time_base = kTimeBase;
        if ((result = avcodec_parameters_from_context(stream->codecpar, codec)) < 0) {
            return ffmpegError(result, "cannot describe the video track");
        }
        if ((result = avformat_write_header(format, nullptr)) < 0) {
            return ffmpegError(result, "cannot write the header of " + name);
        }

        frame->format = codec->pix_fmt;
        frame->width = codec->width;
        frame->height = codec->height;
        if ((result = av_frame_get_buffer(frame, 0)) < 0) {
            return ffmpegError(result, "cannot allocate a picture");
        }
        return std::nullopt;
    }

    // --- the writer's thread ---

    std::optional<ErrorObject> encode(const Frame& next) {
        int result = av_frame_make_writable(frame);
        if (result < 0) {
            return ffmpegError(result, "cannot reuse the picture");
        }
        const PixelBuffer& pixels = *next.pixels;
        // Screen pixels are full-range sRGB; the conversion gives what the
        // track is tagged with: BT.709, limited range.
        convertBgraToYuv420(pixels.data(), pixels.bytesPerRow(), pixels.width(), pixels.height(),
                            {frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                             frame->linesize[2]});
        padLumaEdges(pixels.width(), pixels.height());
        frame->pts = next.pts;
        if ((result = avcodec_send_frame(codec, frame)) < 0) {
            return ffmpegError(result, "the encoder refused a frame");
        }
        return writePackets();
    }

    // The picture last encoded, once more at `pts`: the frame that was still
    // showing then ends where the step does.
    std::optional<ErrorObject> encodeAgain(std::int64_t pts) {
        frame->pts = pts;
        if (int result = avcodec_send_frame(codec, frame); result < 0) {
            return ffmpegError(result, "the encoder refused a frame");
        }
        return writePackets();
    }

    void padLumaEdges(int width, int height) {
        std::uint8_t* luma = frame->data[0];
        int stride = frame->linesize[0];
        if (codec->width > width) {
            for (int y = 0; y < height; ++y) {
                luma[y * stride + width] = luma[y * stride + width - 1];
            }
        }
        if (codec->height > height) {
            std::memcpy(luma + height * stride, luma + (height - 1) * stride, static_cast<std::size_t>(codec->width));
        }
    }

    std::optional<ErrorObject> writePackets() {
        for (;;) {
            int result = avcodec_receive_packet(codec, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return std::nullopt;
            }
            if (result < 0) {
                return ffmpegError(result, "the encoder failed");
            }
            packet->stream_index = stream->index;
            // The muxer times every sample from the next one's start; only
            // the last one keeps this duration, so even a one-frame step
            // lasts one frame and plays.
            packet->duration = av_rescale_q(1, av_inv_q(kNominalFrameRate), kTimeBase);
            av_packet_rescale_ts(packet, kTimeBase, stream->time_base);
            result = av_interleaved_write_frame(format, packet);
            if (result < 0) {
                return ffmpegError(result, "cannot write to " + name);
            }
            ++framesWritten;
        }
    }

    std::optional<ErrorObject> finishFile() {
        if (auto failure = [&]() -> std::optional<ErrorObject> {
                int result = avcodec_send_frame(codec, nullptr);
                if (result < 0) {
                    return ffmpegError(result, "cannot drain the encoder");
                }
                return writePackets();
            }()) {
            return failure;
        }
        if (framesWritten == 0) {
            return writerError(AVERROR_INVALIDDATA, "no frame was written to " + name);
        }
        int result = av_write_trailer(format);
        if (result < 0) {
            return ffmpegError(result, "cannot write the trailer of " + name);
        }
        avio_flush(format->pb);
        if (format->pb->error < 0) {
            return ffmpegError(format->pb->error, "cannot write to " + name);
        }
        int closing = fd;
        fd = -1;
        if (::close(closing) != 0) {
            return writerError(errno, "cannot close " + name + ": " + std::strerror(errno));
        }
        return std::nullopt;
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
                releaseCodec();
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

    int fd;
    std::string name;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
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
    std::int64_t pts = av_rescale_rnd(offset, kTimeBase.den, 1'000'000'000LL * kTimeBase.num, AV_ROUND_NEAR_INF);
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
    int result = avformat_alloc_output_context2(&engine_->format, nullptr, "mp4", nullptr);
    if (result < 0 || !engine_->format) {
        throw PlatformError(ffmpegError(result, "cannot set up an MP4 file"));
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer) {
        engine_->format->pb =
            avio_alloc_context(buffer, kIoBufferSize, 1, &engine_->fd, nullptr, writeToFile, seekInFile);
    }
    if (!engine_->format->pb) {
        av_free(buffer);
        throw PlatformError(writerError(AVERROR(ENOMEM), "out of memory"));
    }
    engine_->format->flags |= AVFMT_FLAG_CUSTOM_IO;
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
        failure = writerError(AVERROR(EINVAL), "the writer has no input");
    } else {
        failure = engine_->openEncoder();
    }
    if (failure) {
        engine_->releaseCodec();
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
            engine->error = writerError(AVERROR(EINVAL), "writing never started for " + engine->name);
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

} // namespace platform
