/*
 * Drives libavformat's MP4 writer over a file descriptor through its own write and seek callbacks
 * rather than a path. The constructor sets up the container and a 64 KiB I/O context;
 * addVideoTrack() copies the opened encoder's parameters and writes the header, writePacket()
 * stamps and rescales each packet, and finish() writes the trailer and closes the descriptor.
 * release() frees whatever exists and closes the descriptor when finish() has not, serving both a
 * failed constructor and the destructor.
 */
#include "platform/Media/Mp4Muxer.h"
#include "platform/Media/AssetWriterError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kIoBufferSize = 1 << 16;

// `opaque` points at the member fd_, so the muxer must stay at one address. Short writes are
// resumed and EINTR retried; any other error returns as an FFmpeg code.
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
    // AVSEEK_SIZE asks only for the file's length, answered from fstat without moving.
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is a hint, not a valid whence, so it is masked off before lseek.
    off_t position = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<std::int64_t>(position);
}

} // namespace

Mp4Muxer::Mp4Muxer(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
    int result = avformat_alloc_output_context2(&format_, nullptr, "mp4", nullptr);
    if (result < 0 || !format_) {
        // Closes the descriptor too, since the constructor already owns it.
        release();
        throw PlatformError(ffmpegError(result, "cannot set up an MP4 file"));
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer) {
        format_->pb = avio_alloc_context(buffer, kIoBufferSize, 1, &fd_, nullptr, writeToFile, seekInFile);
    }
    // Covers both a failed buffer and a failed context; the buffer is freed here because no
    // context took it.
    if (!format_->pb) {
        av_free(buffer);
        release();
        throw PlatformError(assetWriterError(AVERROR(ENOMEM), "out of memory"));
    }
    // Marks the I/O context as the caller's, so libavformat leaves freeing it to release().
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
}

Mp4Muxer::~Mp4Muxer() { release(); }

void Mp4Muxer::release() {
    if (format_) {
        if (format_->pb) {
            // Frees the context's current buffer field, which may no longer be the one allocated
            // in the constructor.
            av_freep(&format_->pb->buffer);
            avio_context_free(&format_->pb);
        }
        avformat_free_context(format_);
        format_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool Mp4Muxer::wantsGlobalHeader() const { return (format_->oformat->flags & AVFMT_GLOBALHEADER) != 0; }

std::optional<ErrorObject> Mp4Muxer::addVideoTrack(const AVCodecContext& encoder, AVRational timeBase) {
    stream_ = avformat_new_stream(format_, nullptr);
    if (!stream_) {
        return assetWriterError(AVERROR(ENOMEM), "cannot add the video track");
    }
    // Only a request: writing the header may replace the stream's time base, which is why
    // writePacket rescales into stream_->time_base.
    stream_->time_base = timeBase;
    int result = avcodec_parameters_from_context(stream_->codecpar, &encoder);
    if (result < 0) {
        return ffmpegError(result, "cannot describe the video track");
    }
    if ((result = avformat_write_header(format_, nullptr)) < 0) {
        return ffmpegError(result, "cannot write the header of " + name_);
    }
    return std::nullopt;
}

std::optional<ErrorObject> Mp4Muxer::writePacket(AVPacket& packet, AVRational timeBase, AVRational frameRate) {
    packet.stream_index = stream_->index;
    // The muxer times every sample from the next one's start; only the last
    // one keeps this duration, so even a one-frame step lasts one frame and
    // plays.
    packet.duration = av_rescale_q(1, av_inv_q(frameRate), timeBase);
    // At 30 frames per second in 1/90000 the duration above is 3000 before this rescale.
    av_packet_rescale_ts(&packet, timeBase, stream_->time_base);
    if (int result = av_interleaved_write_frame(format_, &packet); result < 0) {
        return ffmpegError(result, "cannot write to " + name_);
    }
    return std::nullopt;
}

std::optional<ErrorObject> Mp4Muxer::finish() {
    int result = av_write_trailer(format_);
    if (result < 0) {
        return ffmpegError(result, "cannot write the trailer of " + name_);
    }
    avio_flush(format_->pb);
    // The I/O error is sticky, so this also catches a write that failed during any earlier packet.
    if (format_->pb->error < 0) {
        return ffmpegError(format_->pb->error, "cannot write to " + name_);
    }
    int closing = fd_;
    // Cleared before close so release() never closes the descriptor a second time, even when close
    // fails.
    fd_ = -1;
    if (::close(closing) != 0) {
        return assetWriterError(errno, "cannot close " + name_ + ": " + std::strerror(errno));
    }
    return std::nullopt;
}

} // namespace platform
