/*
 * Implements the Image value type. Packed buffers come from allocateLarge and are held by a shared
 * owner, so copies and crops share the same memory. Single pixels are read and written with memcpy
 * at row offsets. Every whole-image operation walks row by row through the stride, so views whose
 * rows are wider than their visible width still work.
 */
#include "platform/Imaging/Image.h"

#include "platform/Imaging/LargeAllocation.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace platform {

Image::Image(int width, int height) {
    *this = allocate(width, height);
    // For a non-positive size, allocate returns a null image, so fill loops over zero rows and the
    // result stays null.
    fill(0xFF000000u);
}

Image Image::allocate(int width, int height) {
    Image image;
    if (width <= 0 || height <= 0) {
        return image;
    }
    // The sizes are computed in size_t so the product cannot overflow int: 30000 × 30000 × 4 is
    // 3.6e9 bytes, which is past the int range.
    std::size_t stride = static_cast<std::size_t>(width) * 4;
    const std::size_t size = stride * static_cast<std::size_t>(height);
    // LargeFree carries the requested size because freeLarge uses it to choose between unmapping
    // and free. allocateLarge throws std::bad_alloc instead of returning null.
    std::shared_ptr<void> bytes(allocateLarge(size), LargeFree{size});
    image.width_ = width;
    image.height_ = height;
    image.stride_ = stride;
    image.pixels_ = static_cast<std::uint8_t*>(bytes.get());
    image.owner_ = std::move(bytes);
    return image;
}

Image::Image(int width, int height, std::size_t stride, std::uint8_t* pixels, std::shared_ptr<void> owner)
    : width_(width), height_(height), stride_(stride), pixels_(pixels), owner_(std::move(owner)) {
    // A zero or negative width skips the check, so a null image may have any stride.
    if (width > 0 && stride < static_cast<std::size_t>(width) * 4) {
        throw std::invalid_argument("image stride shorter than a row");
    }
}

std::uint32_t Image::pixel(int x, int y) const {
    std::uint32_t value;
    // memcpy makes no alignment assumption about wrapped pixels. x and y must lie inside the
    // image, since nothing checks them.
    std::memcpy(&value, row(y) + static_cast<std::size_t>(x) * 4, 4);
    return value;
}

void Image::setPixel(int x, int y, std::uint32_t argb) {
    std::memcpy(mutableRow(y) + static_cast<std::size_t>(x) * 4, &argb, 4);
}

void Image::fill(std::uint32_t argb) {
    for (int y = 0; y < height_; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(mutableRow(y));
        std::fill(line, line + width_, argb);
    }
}

Image Image::copy() const {
    if (isNull()) {
        return {};
    }
    // The result is packed at width × 4 whatever the source stride is, and only the visible bytes
    // of each row are copied.
    Image result = allocate(width_, height_);
    for (int y = 0; y < height_; ++y) {
        std::memcpy(result.mutableRow(y), row(y), static_cast<std::size_t>(width_) * 4);
    }
    return result;
}

Image Image::cropped(int x, int y, int width, int height) const {
    // A negative origin clips rather than shifts. On a 100×50 image, cropped(90, -10, 20, 30)
    // gives left 90, top 0, right min(110, 100) = 100 and bottom 20, which is a 10×20 view at (90,
    // 0).
    int left = std::clamp(x, 0, width_);
    int top = std::clamp(y, 0, height_);
    int right = std::clamp(x + width, left, width_);
    int bottom = std::clamp(y + height, top, height_);
    if (right <= left || bottom <= top) {
        return {};
    }
    // The view keeps owner_ and stride_, so it keeps the memory alive and row(y) still steps over
    // whole source rows.
    Image view = *this;
    view.width_ = right - left;
    view.height_ = bottom - top;
    view.pixels_ = pixels_ + static_cast<std::size_t>(top) * stride_ + static_cast<std::size_t>(left) * 4;
    return view;
}

bool Image::samePixels(const Image& other) const {
    if (width_ != other.width_ || height_ != other.height_) {
        return false;
    }
    for (int y = 0; y < height_; ++y) {
        // Only width × 4 bytes per row are compared, so padding beyond the visible width never
        // affects the result.
        if (std::memcmp(row(y), other.row(y), static_cast<std::size_t>(width_) * 4) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace platform
