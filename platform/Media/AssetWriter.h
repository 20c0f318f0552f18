#pragma once

#include "platform/Media/SampleBuffer.h"
#include "platform/Reporter/ErrorObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace platform {

enum class MediaType { video };
enum class FileType { mpeg4 };
enum class VideoCodec { h264 };
enum class H264ProfileLevel { baselineAutoLevel, mainAutoLevel, highAutoLevel };

struct VideoCompressionProperties {
    std::int64_t averageBitRate = 0; // bits per second
    H264ProfileLevel profileLevel = H264ProfileLevel::highAutoLevel;
    bool operator==(const VideoCompressionProperties&) const = default;
};

// The settings of a video input: codec, picture size and compression.
struct VideoOutputSettings {
    VideoCodec codec = VideoCodec::h264;
    std::int32_t width = 0;
    std::int32_t height = 0;
    VideoCompressionProperties compressionProperties;
    bool operator==(const VideoOutputSettings&) const = default;
};

class AssetWriter;
struct AssetWriterEngine;

// A video track of an AssetWriter. It takes frames once the writer has
// started writing; while the encoder is still busy with earlier frames it is
// not ready, and a frame offered then is refused rather than waited for.
class AssetWriterInput {
public:
    AssetWriterInput(MediaType mediaType, VideoOutputSettings outputSettings,
                     std::shared_ptr<const FormatDescription> sourceFormatHint);

    MediaType mediaType() const { return mediaType_; }
    const VideoOutputSettings& outputSettings() const { return outputSettings_; }
    const std::shared_ptr<const FormatDescription>& sourceFormatHint() const { return sourceFormatHint_; }

    void setExpectsMediaDataInRealTime(bool expects) { expectsRealTime_ = expects; }
    bool expectsMediaDataInRealTime() const { return expectsRealTime_; }

    // True while the writer is writing, the input is not finished and the
    // encoder has room for another frame.
    bool isReadyForMoreMediaData() const;
    // No frame is taken after this.
    void markAsFinished();

private:
    friend class AssetWriter;
    friend class PixelBufferAdaptor;

    MediaType mediaType_;
    VideoOutputSettings outputSettings_;
    std::shared_ptr<const FormatDescription> sourceFormatHint_;
    bool expectsRealTime_ = false;
    std::shared_ptr<AssetWriterEngine> engine_; // set when added to a writer
};

// Hands BGRA frames to an input.
class PixelBufferAdaptor {
public:
    explicit PixelBufferAdaptor(std::shared_ptr<AssetWriterInput> input);

    // Queues the frame for encoding; false when the input is not ready, the
    // time does not come after the previous frame's or lies outside the
    // session, or the frame's size differs from the input's source. A repeat
    // (PixelBuffer::repeating) of the last picture taken is not encoded: that
    // picture shows until the repeat's time, and when repeats are the last
    // thing offered, the file ends one frame after the last of them.
    bool appendPixelBuffer(std::shared_ptr<const PixelBuffer> pixelBuffer, MediaTime presentationTime);

    const std::shared_ptr<AssetWriterInput>& input() const { return input_; }

private:
    std::shared_ptr<AssetWriterInput> input_;
};

// Writes one H.264 video track into an MP4 file through FFmpeg (libx264,
// libswscale, libavformat). Encoding and writing run on the writer's own
// thread; the finish completion runs there too.
class AssetWriter {
public:
    enum class Status { unknown = 0, writing = 1, completed = 2, failed = 3, cancelled = 4 };

    // Takes ownership of `fd`, an open, empty, writable and seekable file;
    // `name` appears in error texts. Throws PlatformError when the container
    // cannot be set up.
    AssetWriter(int fd, std::string name, FileType fileType);
    // A writer dropped before it finished stops at once; its file is left as
    // far as it got.
    ~AssetWriter();
    AssetWriter(const AssetWriter&) = delete;
    AssetWriter& operator=(const AssetWriter&) = delete;

    bool canAddInput(const AssetWriterInput& input) const;
    void addInput(const std::shared_ptr<AssetWriterInput>& input);

    // Opens the encoder and writes the file's header. False (status failed,
    // error set) when that fails or the writer is not in its initial state.
    bool startWriting();
    // Frames are timed from this point; earlier ones are refused.
    void startSessionAtSourceTime(MediaTime time);
    // Frames after this point are refused.
    void endSessionAtSourceTime(MediaTime time);

    // Encodes the frames still queued, drains the encoder, writes the trailer
    // and closes the file; then calls the completion once, on the writer's
    // thread (or at once on the calling thread when writing never started or
    // a finish was already asked for). Status completed only when every byte
    // and the trailer reached the file.
    void finishWriting(std::function<void()> completion);

    Status status() const;
    std::optional<ErrorObject> error() const;

    // Frames encoded and written so far (after finishing: all of them).
    std::int64_t framesWritten() const;

    // Makes ahead, on a thread of its own and once per process, what the
    // first writer would otherwise make when its first frame comes: the
    // encoder's one-time set-up (tens of milliseconds), so a first video
    // step writes its first frame as soon as later ones do. Returns at once
    // with that thread (an empty one after the first call); when it goes it
    // waits for the set-up to end, so the encoder's own threads are joined
    // rather than cut off by the process's end.
    [[nodiscard]] static std::jthread prepareEncoder();

private:
    std::shared_ptr<AssetWriterEngine> engine_;
    std::thread thread_;
};

} // namespace platform
