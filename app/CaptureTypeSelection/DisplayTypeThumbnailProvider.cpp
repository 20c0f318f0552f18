/*
 * Creates display thumbnail providers and starts their captures: each load takes a load number,
 * asks the shared screen capture for the whole display, and passes any picture to publish, which
 * scales it and hands it to the main thread.
 */
#include "CaptureTypeSelection/DisplayTypeThumbnailProvider.h"

#include "platform/ScreenCapture/ScreenCapture.h"

std::shared_ptr<DisplayTypeThumbnailProvider> DisplayTypeThumbnailProvider::make(std::uint32_t displayID,
                                                                                 int maxPixelWidth) {
    return std::shared_ptr<DisplayTypeThumbnailProvider>(new DisplayTypeThumbnailProvider(displayID, maxPixelWidth));
}

void DisplayTypeThumbnailProvider::load() {
    const std::uint64_t load = beginLoad();
    // Held weakly so a pending capture does not keep a released provider alive.
    std::weak_ptr<CapturedThumbnailProvider> weak = shared_from_this();
    platform::ScreenCapture::shared().captureImage(
        platform::CaptureSource::display(displayID_.load()), platform::ScreenshotConfiguration{},
        [weak, load](platform::ScreenshotAnswer answer) {
            if (!answer.image || answer.image->isNull()) {
                return;
            }
            if (auto self = weak.lock()) {
                static_cast<DisplayTypeThumbnailProvider&>(*self).publish(load, *answer.image);
            }
        });
}
