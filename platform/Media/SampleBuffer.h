#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Imaging/Image.h"

namespace platform {

// A four-character code packed big-endian into 32 bits, as media subtypes are.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// Pixel and codec subtypes a format description may carry.
inline constexpr std::uint32_t kPixelFormatBGRA = fourCharCode("BGRA");
inline constexpr std::uint32_t kCodecTypeH264 = fourCharCode("avc1");
inline constexpr std::uint32_t kCodecTypeHEVC = fourCharCode("hvc1");

// A point on a stream's time line (monotonic, nanoseconds).
using MediaTime = std::chrono::nanoseconds;

struct VideoDimensions {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const VideoDimensions&) const = default;
};

// One frame's pixels: 8-bit BGRA rows, top row first. The pixels belong to
// whoever made the frame; `owner` keeps them alive, so a frame can wrap an
// image of another kind without copying it.
class PixelBuffer {
public:
    PixelBuffer(std::shared_ptr<const void> owner, const std::uint8_t* data, int width, int height,
                int bytesPerRow);

    // A new frame of its own pixels, all zero (transparent black).
    static std::shared_ptr<PixelBuffer> allocate(int width, int height);
    // A frame that shares an image's pixels.
    static std::shared_ptr<const PixelBuffer> wrap(const Image& image);
    // A later frame that shows the same picture as `original` (nothing on
    // screen changed): it shares the pixels, and an encoder that took the
    // original lets that one last longer instead of encoding it again.
    static std::shared_ptr<const PixelBuffer> repeating(std::shared_ptr<const PixelBuffer> original);

    int width() const { return width_; }
    int height() const { return height_; }
    int bytesPerRow() const { return bytesPerRow_; }
    std::uint32_t pixelFormat() const { return kPixelFormatBGRA; }
    const std::uint8_t* data() const { return data_; }
    // Writable access; only for frames made by allocate() and not yet shared.
    std::uint8_t* mutableData() { return const_cast<std::uint8_t*>(data_); }
    // The frame with its own picture this one repeats; null when it has its own.
    const std::shared_ptr<const PixelBuffer>& repeatedFrame() const { return repeated_; }

private:
    std::shared_ptr<const PixelBuffer> repeated_;
    std::shared_ptr<const void> owner_;
    const std::uint8_t* data_;
    int width_;
    int height_;
    int bytesPerRow_;
};

// What a sample's contents are: media subtype and, for video, its size.
class FormatDescription {
public:
    FormatDescription(std::uint32_t mediaSubType, VideoDimensions dimensions)
        : mediaSubType_(mediaSubType), dimensions_(dimensions) {}

    static std::shared_ptr<const FormatDescription> forImage(const PixelBuffer& image);

    std::uint32_t mediaSubType() const { return mediaSubType_; }
    VideoDimensions dimensions() const { return dimensions_; }

private:
    std::uint32_t mediaSubType_;
    VideoDimensions dimensions_;
};

// One sample of a stream: an image (absent for status-only samples), its
// format description (may be absent) and its presentation time.
class SampleBuffer {
public:
    SampleBuffer(std::shared_ptr<const PixelBuffer> imageBuffer,
                 std::shared_ptr<const FormatDescription> formatDescription, MediaTime presentationTime)
        : imageBuffer_(std::move(imageBuffer)),
          formatDescription_(std::move(formatDescription)),
          presentationTime_(presentationTime) {}

    // A sample for a frame, with the frame's own format description.
    static SampleBuffer forImage(std::shared_ptr<const PixelBuffer> image, MediaTime presentationTime);

    const std::shared_ptr<const PixelBuffer>& imageBuffer() const { return imageBuffer_; }
    const std::shared_ptr<const FormatDescription>& formatDescription() const { return formatDescription_; }
    MediaTime presentationTimeStamp() const { return presentationTime_; }

private:
    std::shared_ptr<const PixelBuffer> imageBuffer_;
    std::shared_ptr<const FormatDescription> formatDescription_;
    MediaTime presentationTime_;
};

} // namespace platform
