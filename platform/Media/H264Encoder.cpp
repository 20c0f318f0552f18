/*
 * Wraps libx264 behind a fixed order of calls: open() sets up and opens the encoder, the muxer
 * writes its header, allocatePicture() makes the one picture every frame is converted into, and
 * encode() fills and sends it. encodeAgain() sends that picture unchanged at a new time and
 * drain() flushes the encoder. All three hand each packet the encoder returns to the caller's sink
 * until the encoder wants more input or the sink answers an error.
 */
#include "platform/Media/H264Encoder.h"
#include "platform/Dispatch/CpuCount.h"
#include "platform/Media/AssetWriterError.h"
#include "platform/Media/Yuv420Conversion.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// Holds 1920x1080 at 30 frames per second on two cores at about three
// quarters of the CPU time of "veryfast", within about 0.1 dB of its quality
// at the same bit rate (see bench/VideoStreamBench.cpp).
constexpr const char* kEncoderPreset = "superfast";

// Values outside the enum fall through the switch to "high", the settings' default.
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

// Rounds an odd size up by one, e.g. 1279 becomes 1280; even sizes are unchanged.
int even(int value) { return value + (value & 1); }

} // namespace

H264Encoder::~H264Encoder() { release(); }

// Each FFmpeg free function nulls its pointer, so this can run again from the destructor after an
// explicit call or a half-finished open().
void H264Encoder::release() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
}

std::optional<ErrorObject> H264Encoder::open(const VideoOutputSettings& out, bool globalHeader) {
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) {
        return assetWriterError(AVERROR_ENCODER_NOT_FOUND, "the H.264 encoder (libx264) is not available");
    }
    // On a failed allocation the pieces already made stay until release() or the destructor frees
    // them.
    codec_ = avcodec_alloc_context3(encoder);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!codec_ || !packet_ || !frame_) {
        return assetWriterError(AVERROR(ENOMEM), "out of memory");
    }
    // 4:2:0 needs even sizes: an odd edge is padded by repeating its last
    // column or row.
    codec_->width = even(out.width);
    codec_->height = even(out.height);
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->time_base = timeBase;
    codec_->framerate = nominalFrameRate;
    codec_->bit_rate = out.compressionProperties.averageBitRate;
    codec_->sample_aspect_ratio = AVRational{1, 1};
    codec_->color_range = AVCOL_RANGE_MPEG;
    codec_->colorspace = AVCOL_SPC_BT709;
    codec_->color_primaries = AVCOL_PRI_BT709;
    // Transfer is tagged as sRGB while primaries and matrix are BT.709.
    codec_->color_trc = AVCOL_TRC_IEC61966_2_1;
    // x264's own rule (one and a half threads per CPU), over the CPUs
    // this process may use.
    codec_->thread_count = static_cast<int>(std::max(1u, availableCpuCount() * 3 / 2));
    // When set, the encoder puts its stream parameters into the context's extradata, which
    // addVideoTrack copies into the container header.
    if (globalHeader) {
        codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", kEncoderPreset, 0);
    av_dict_set(&options, "profile", profileName(out.compressionProperties.profileLevel), 0);
    int result = avcodec_open2(codec_, encoder, &options);
    av_dict_free(&options);
    if (result < 0) {
        return ffmpegError(result, "cannot open the H.264 encoder");
    }
    return std::nullopt;
}

// Uses the opened context's even size and format, so it must follow open(); alignment 0 lets
// FFmpeg choose.
std::optional<ErrorObject> H264Encoder::allocatePicture() {
    frame_->format = codec_->pix_fmt;
    frame_->width = codec_->width;
    frame_->height = codec_->height;
    if (int result = av_frame_get_buffer(frame_, 0); result < 0) {
        return ffmpegError(result, "cannot allocate a picture");
    }
    return std::nullopt;
}

std::optional<ErrorObject> H264Encoder::encode(const PixelBuffer& pixels, std::int64_t pts, const PacketSink& sink) {
    // The encoder may still hold a reference to the last picture; this gives a private buffer
    // before the conversion overwrites it.
    int result = av_frame_make_writable(frame_);
    if (result < 0) {
        return ffmpegError(result, "cannot reuse the picture");
    }
    // Screen pixels are full-range sRGB; the conversion gives what the
    // track is tagged with: BT.709, limited range.
    convertBgraToYuv420(pixels.data(), pixels.bytesPerRow(), pixels.width(), pixels.height(),
                        {frame_->data[0], frame_->linesize[0], frame_->data[1], frame_->linesize[1], frame_->data[2],
                         frame_->linesize[2]});
    // The conversion writes only the source's size; the padded column and row of luma would
    // otherwise hold stale bytes.
    padLumaEdges(pixels.width(), pixels.height());
    frame_->pts = pts;
    if ((result = avcodec_send_frame(codec_, frame_)) < 0) {
        return ffmpegError(result, "the encoder refused a frame");
    }
    return receivePackets(sink);
}

// No conversion and no make-writable step: the picture is left as it was and only its time
// changes.
std::optional<ErrorObject> H264Encoder::encodeAgain(std::int64_t pts, const PacketSink& sink) {
    frame_->pts = pts;
    if (int result = avcodec_send_frame(codec_, frame_); result < 0) {
        return ffmpegError(result, "the encoder refused a frame");
    }
    return receivePackets(sink);
}

// A null frame puts the encoder into flush mode; afterwards receivePackets runs until end of
// stream and no further frame is accepted.
std::optional<ErrorObject> H264Encoder::drain(const PacketSink& sink) {
    if (int result = avcodec_send_frame(codec_, nullptr); result < 0) {
        return ffmpegError(result, "cannot drain the encoder");
    }
    return receivePackets(sink);
}

// The column is padded before the row, so the row copy of codec_->width bytes also fills the
// bottom-right corner.
void H264Encoder::padLumaEdges(int width, int height) {
    std::uint8_t* luma = frame_->data[0];
    int stride = frame_->linesize[0];
    if (codec_->width > width) {
        for (int y = 0; y < height; ++y) {
            luma[y * stride + width] = luma[y * stride + width - 1];
        }
    }
    if (codec_->height > height) {
        std::memcpy(luma + height * stride, luma + (height - 1) * stride, static_cast<std::size_t>(codec_->width));
    }
}

std::optional<ErrorObject> H264Encoder::receivePackets(const PacketSink& sink) {
    for (;;) {
        int result = avcodec_receive_packet(codec_, packet_);
        // EAGAIN means the encoder needs another frame and EOF follows a drain; both end this
        // round without an error, and the same packet_ is reused for each packet.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return std::nullopt;
        }
        if (result < 0) {
            return ffmpegError(result, "the encoder failed");
        }
        if (auto failure = sink(*packet_)) {
            return failure;
        }
    }
}

} // namespace platform
