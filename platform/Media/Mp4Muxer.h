#pragma once

#include "platform/Reporter/ErrorObject.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <optional>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace platform {

// The writer's second stage: puts the encoder's packets into an MP4 file
// through libavformat, writing to the file through its descriptor. One
// thread at a time; the writer's own thread once it writes.
class Mp4Muxer {
public:
    // Takes ownership of `fd`, an open, empty, writable and seekable file;
    // `name` appears in error texts. Throws PlatformError when the container
    // cannot be set up.
    Mp4Muxer(int fd, std::string name);
    // A file not finished is closed as far as it got.
    ~Mp4Muxer();
    Mp4Muxer(const Mp4Muxer&) = delete;
    Mp4Muxer& operator=(const Mp4Muxer&) = delete;

    const std::string& name() const { return name_; }
    // The container wants the stream's parameters in its header rather than
    // in the packets.
    bool wantsGlobalHeader() const;

    // Adds the video track the encoder feeds, timed in `timeBase`, and
    // writes the file's header.
    std::optional<ErrorObject> addVideoTrack(const AVCodecContext& encoder, AVRational timeBase);
    // Writes one packet timed in `timeBase`, one frame long at `frameRate`.
    std::optional<ErrorObject> writePacket(AVPacket& packet, AVRational timeBase, AVRational frameRate);
    // Writes the trailer and closes the file. Succeeds only when every byte
    // and the trailer reached it.
    std::optional<ErrorObject> finish();

private:
    void release();

    int fd_;
    std::string name_;
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
};

} // namespace platform
