/*
 * Makes frames whose pixels stay alive through a shared owner, checks their geometry, and marks
 * unchanged frames as repeats that point at the frame holding the picture.
 */
#include "platform/Media/SampleBuffer.h"

#include <stdexcept>

namespace platform {

PixelBuffer::PixelBuffer(std::shared_ptr<const void> owner, const std::uint8_t* data, int width, int height,
                         int bytesPerRow)
    : owner_(std::move(owner)), data_(data), width_(width), height_(height), bytesPerRow_(bytesPerRow) {
    // Rows must hold at least four bytes per pixel, e.g. width 100 needs 400; null data is
    // accepted only when width or height is zero.
    if (width < 0 || height < 0 || bytesPerRow < width * 4 || (!data && width * height > 0)) {
        throw std::invalid_argument("pixel buffer: bad geometry");
    }
}

std::shared_ptr<PixelBuffer> PixelBuffer::allocate(int width, int height) {
    if (width < 0 || height < 0) {
        throw std::invalid_argument("pixel buffer: bad size");
    }
    auto bytesPerRow = static_cast<std::size_t>(width) * 4;
    // The trailing () zero-fills the pixels; the array itself becomes the frame's owner.
    std::shared_ptr<std::uint8_t[]> pixels(new std::uint8_t[bytesPerRow * static_cast<std::size_t>(height) + 1]());
    const std::uint8_t* data = pixels.get();
    return std::make_shared<PixelBuffer>(std::move(pixels), data, width, height, static_cast<int>(bytesPerRow));
}

std::shared_ptr<const PixelBuffer> PixelBuffer::wrap(const Image& image) {
    auto holder = std::make_shared<const Image>(image);
    // The pointer comes from the held copy, not from `image`, so it stays valid for as long as the
    // frame keeps the holder.
    const std::uint8_t* data = holder->data();
    return std::make_shared<const PixelBuffer>(std::move(holder), data, image.width(), image.height(),
                                               static_cast<int>(image.stride()));
}

std::shared_ptr<const PixelBuffer> PixelBuffer::repeating(std::shared_ptr<const PixelBuffer> original) {
    if (!original) {
        return nullptr;
    }
    // Collapses chains: a repeat of a repeat points at the frame with its own picture, so
    // repeatedFrame() is never itself a repeat.
    if (original->repeated_) {
        original = original->repeated_;
    }
    // The original serves as owner, keeping the shared pixels alive while the repeat exists.
    auto repeat = std::make_shared<PixelBuffer>(original, original->data_, original->width_, original->height_,
                                                original->bytesPerRow_);
    repeat->repeated_ = std::move(original);
    return repeat;
}

std::shared_ptr<const FormatDescription> FormatDescription::forImage(const PixelBuffer& image) {
    return std::make_shared<FormatDescription>(image.pixelFormat(), VideoDimensions{image.width(), image.height()});
}

SampleBuffer SampleBuffer::forImage(std::shared_ptr<const PixelBuffer> image, MediaTime presentationTime) {
    // A null image gives a sample with no format description.
    auto format = image ? FormatDescription::forImage(*image) : nullptr;
    return SampleBuffer(std::move(image), std::move(format), presentationTime);
}

} // namespace platform
