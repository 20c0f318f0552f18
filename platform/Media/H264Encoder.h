#pragma once

#include "platform/Media/AssetWriter.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>
#include <functional>
#include <optional>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace platform {

// The writer's first stage: turns BGRA frames into H.264 packets through
// libx264. One thread at a time; the writer's own thread once it writes.
class H264Encoder {
public:
    // The usual clock of MPEG streams; fine enough for any capture rate.
    static constexpr AVRational timeBase{1, 90000};
    // Nominal rate: the encoder's rate-control hint and the last frame's duration.
    static constexpr AVRational nominalFrameRate{30, 1};

    // Takes each packet the encoder gives, in `timeBase`; an error stops the
    // encoding and is answered.
    using PacketSink = std::function<std::optional<ErrorObject>(AVPacket& packet)>;

    H264Encoder() = default;
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // Opens the encoder for pictures of the settings' size. `globalHeader`:
    // the container wants the stream's parameters in its header.
    std::optional<ErrorObject> open(const VideoOutputSettings& settings, bool globalHeader);
    // The opened encoder, to describe the track it feeds.
    const AVCodecContext& context() const { return *codec_; }
    // The picture frames are converted into; after the container's header.
    std::optional<ErrorObject> allocatePicture();

    std::optional<ErrorObject> encode(const PixelBuffer& pixels, std::int64_t pts, const PacketSink& sink);
    // The picture last encoded, once more at `pts`: the frame that was still
    // showing then ends where the step does.
    std::optional<ErrorObject> encodeAgain(std::int64_t pts, const PacketSink& sink);
    // Hands over the packets the encoder still holds.
    std::optional<ErrorObject> drain(const PacketSink& sink);

    // Frees the encoder; nothing is encoded after this.
    void release();

private:
    void padLumaEdges(int width, int height);
    std::optional<ErrorObject> receivePackets(const PacketSink& sink);

    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
};

} // namespace platform
