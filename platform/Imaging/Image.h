#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// A picture in memory: 8-bit BGRA (blue in the lowest byte of each pixel,
// alpha in the highest), rows top to bottom, each row `stride` bytes apart.
// Copies share the pixels; whoever made an image may write into it until it
// hands it on, after which it is read only. The pixel memory may belong to
// someone else (a shared-memory segment, a decoder's frame): the holder given
// at construction keeps it alive.
class Image {
public:
    Image() = default;
    // A new image of opaque black pixels, rows packed (stride = width × 4).
    Image(int width, int height);
    // A new packed image whose pixels are left unset: for makers that write
    // every pixel themselves.
    static Image allocate(int width, int height);
    // Wraps pixels owned elsewhere; `owner` keeps `pixels` alive.
    Image(int width, int height, std::size_t stride, std::uint8_t* pixels, std::shared_ptr<void> owner);

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t stride() const { return stride_; }
    bool isNull() const { return width_ <= 0 || height_ <= 0 || pixels_ == nullptr; }
    explicit operator bool() const { return !isNull(); }

    const std::uint8_t* data() const { return pixels_; }
    std::uint8_t* mutableData() { return pixels_; }
    const std::uint8_t* row(int y) const { return pixels_ + static_cast<std::size_t>(y) * stride_; }
    std::uint8_t* mutableRow(int y) { return pixels_ + static_cast<std::size_t>(y) * stride_; }

    // One pixel as 0xAARRGGBB.
    std::uint32_t pixel(int x, int y) const;
    void setPixel(int x, int y, std::uint32_t argb);
    void fill(std::uint32_t argb);

    // A packed copy that owns its pixels.
    Image copy() const;
    // A view of a part of this image sharing its pixels (clipped to the image).
    Image cropped(int x, int y, int width, int height) const;
    // Pixel-wise equality of the visible area (strides may differ).
    bool samePixels(const Image& other) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::size_t stride_ = 0;
    std::uint8_t* pixels_ = nullptr;
    std::shared_ptr<void> owner_;
};

} // namespace platform
