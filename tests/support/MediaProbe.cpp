/*
 * Test helpers for video output. probeVideo opens a file with libavformat, reads the best video
 * stream's codec, profile, level, size and duration, then decodes every packet of that stream,
 * recording each frame's time and centre luma and passing frames to an optional callback.
 * syntheticFrame paints a BGRA PixelBuffer whose gradient and white bar shift with the frame
 * index.
 */
#include "support/MediaProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace testing_support {

std::optional<VideoProbe> probeVideo(const std::filesystem::path& file,
                                     const std::function<void(const AVFrame&)>& eachFrame) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    // Closes the input on every return below, including the early ones.
    struct FormatCloser {
        AVFormatContext** format;
        ~FormatCloser() { avformat_close_input(format); }
    } closeFormat{&format};
    if (avformat_find_stream_info(format, nullptr) < 0) {
        return std::nullopt;
    }
    int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        return std::nullopt;
    }
    AVStream* stream = format->streams[index];
    VideoProbe probe;
    probe.codec = avcodec_get_name(stream->codecpar->codec_id);
    if (const char* profile = avcodec_profile_name(stream->codecpar->codec_id, stream->codecpar->profile)) {
        probe.profile = profile;
    }
    probe.level = stream->codecpar->level;
    probe.width = stream->codecpar->width;
    probe.height = stream->codecpar->height;
    if (format->duration > 0) {
        // Duration is in AV_TIME_BASE units: 2,500,000 gives 2.5 seconds.
        probe.durationSeconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    }

    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Any failed setup leaves ok false; everything is still freed below and nothing is returned.
    bool ok = codec && packet && frame && avcodec_parameters_to_context(codec, stream->codecpar) >= 0 &&
              avcodec_open2(codec, decoder, nullptr) >= 0;
    auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) >= 0) {
            ++probe.decodedFrames;
            // Timestamp times the stream's time base: 3000 at 1/90000 gives about 0.033 seconds.
            probe.frameSeconds.push_back(static_cast<double>(frame->best_effort_timestamp) *
                                         av_q2d(stream->time_base));
            // Samples plane 0 at the middle row and column: row 360, column 640 for 1280 by 720.
            probe.centreLuma.push_back(frame->data[0][(frame->height / 2) * frame->linesize[0] + frame->width / 2]);
            if (eachFrame) {
                eachFrame(*frame);
            }
            av_frame_unref(frame);
        }
    };
    while (ok && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            ++probe.packets;
            if (avcodec_send_packet(codec, packet) >= 0) {
                drain();
            }
        }
        av_packet_unref(packet);
    }
    if (ok) {
        // A null packet flushes the decoder so frames it still holds come out.
        avcodec_send_packet(codec, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (!ok) {
        return std::nullopt;
    }
    return probe;
}

std::shared_ptr<platform::PixelBuffer> syntheticFrame(int width, int height, int index) {
    auto frame = platform::PixelBuffer::allocate(width, height);
    std::uint8_t* pixels = frame->mutableData();
    // An 8-pixel white bar starts at (index*7) % width: width 64, index 10 puts it at x 6 to 13;
    // zero width skips the modulo.
    int bar = width > 0 ? (index * 7) % width : 0;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * frame->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            bool inBar = x >= bar && x < bar + 8;
            row[x * 4 + 0] = static_cast<std::uint8_t>(inBar ? 255 : (x + index * 3) & 0xff);
            row[x * 4 + 1] = static_cast<std::uint8_t>(inBar ? 255 : (y + index) & 0xff);
            row[x * 4 + 2] = static_cast<std::uint8_t>(inBar ? 255 : (x ^ y) & 0xff);
            row[x * 4 + 3] = 255;
        }
    }
    return frame;
}

} // namespace testing_support
