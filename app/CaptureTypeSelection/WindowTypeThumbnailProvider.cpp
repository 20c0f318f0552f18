/*
 * Creates window thumbnail providers and starts their captures: each load takes a load number,
 * asks the shared screen capture for the window's picture, reports a missing one, and passes any
 * picture to publish for scaling and the main-thread hand-off.
 */
#include "CaptureTypeSelection/WindowTypeThumbnailProvider.h"

#include "Logging/Logger.h"

#include "platform/ScreenCapture/ScreenCapture.h"

std::shared_ptr<WindowTypeThumbnailProvider> WindowTypeThumbnailProvider::make(std::uint32_t windowID, int maxPixelWidth) {
    return std::shared_ptr<WindowTypeThumbnailProvider>(new WindowTypeThumbnailProvider(windowID, maxPixelWidth));
}

void WindowTypeThumbnailProvider::load() {
    const std::uint64_t load = beginLoad();
    std::weak_ptr<CapturedThumbnailProvider> weak = shared_from_this();
    // One point per pixel is enough for a thumbnail: the window as it is, no scaling asked of the grab.
    platform::ScreenCapture::shared().captureImage(
        platform::CaptureSource::window(windowID_), platform::ScreenshotConfiguration{},
        [weak, load](platform::ScreenshotAnswer answer) {
            if (!answer.image || answer.image->isNull()) {
                // Reported even when the provider is already released, since this check comes
                // before the weak lock; the phase stays as it was.
                reportError(ProviderError(ProviderError::Case::noImageFound));
                return;
            }
            if (auto self = weak.lock()) {
                static_cast<WindowTypeThumbnailProvider&>(*self).publish(load, *answer.image);
            }
        });
}
