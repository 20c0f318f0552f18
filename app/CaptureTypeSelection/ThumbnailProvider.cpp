/*
 * Turns captured pictures into thumbnails and publishes them: thumbnailImage scales and copies,
 * and publish checks the load number before the work and again on the main thread.
 */
#include "CaptureTypeSelection/ThumbnailProvider.h"

#include "platform/Dispatch/Dispatch.h"
#include "platform/Imaging/ImageScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

QImage thumbnailImage(const platform::Image& picture, int maxWidth) {
    if (picture.isNull()) {
        return {};
    }
    platform::Image scaled = picture;
    if (maxWidth > 0 && picture.width() > maxWidth) {
        // The height keeps the aspect ratio and is at least one pixel: a 1920x1080 picture at
        // maxWidth 400 becomes 400x225.
        int height = std::max(1, static_cast<int>(std::lround(double(picture.height()) * maxWidth / picture.width())));
        scaled = platform::scaleImage(picture, maxWidth, height);
    }
    // BGRA in memory is what QImage calls ARGB32 on a little-endian machine;
    // the alpha of screen pixels is meaningless, so the picture is opaque.
    QImage image(scaled.width(), scaled.height(), QImage::Format_RGB32);
    const std::size_t rowBytes = static_cast<std::size_t>(scaled.width()) * 4;
    for (int y = 0; y < scaled.height(); ++y) {
        std::memcpy(image.scanLine(y), scaled.row(y), rowBytes);
    }
    return image;
}

void CapturedThumbnailProvider::publish(std::uint64_t load, const platform::Image& picture) {
    // Checked here too, so a stale picture is never scaled.
    if (load != loads_.load()) {
        return;
    }
    QImage image = thumbnailImage(picture, maxPixelWidth_);
    platform::Dispatch::main().async(platform::weakly(shared_from_this(), [load, image](CapturedThumbnailProvider& self) {
        // A load begun while this was queued makes the picture stale.
        if (load == self.loads_.load()) {
            self.phase_.set(AsyncImagePhase::success(image));
        }
    }));
}
