/*
 * Ends one overlay selection with either PNG bytes or nothing. capture() marks the selection ended
 * and hides the application. Once the window system shows none of the app's windows, it grabs the
 * region on the task pool and enhances the result, and deliver() encodes it. A missing screen or
 * selection ends at once without an image, and cancel() ends the same way. Every path calls the
 * completion only after claim() returns true.
 */
#include "Menu/Screenshot/SelectionCapture.h"

#include "Logging/Logger.h"
#include "Shared/NotificationName.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Imaging/PngEncoder.h"
#include "platform/Notifications/NotificationCenter.h"
#include "platform/ScreenCapture/ScreenCapture.h"
#include "platform/Ui/ApplicationWindows.h"

namespace {

void post(const char* name) {
    platform::NotificationCenter::defaultCenter().post(name);
}

} // namespace

const char* SelectionCapture::CaptureError::what() const noexcept {
    // Any case other than noScreen gives the noSelection message.
    return case_ == Case::noScreen ? "TrackingView.CaptureError.noScreen" : "TrackingView.CaptureError.noSelection";
}

std::shared_ptr<SelectionCapture> SelectionCapture::make(std::shared_ptr<TrackingViewModel> model,
                                                         Completion completion) {
    // make wraps the object in a shared_ptr; capture() calls shared_from_this(), which needs one.
    return std::shared_ptr<SelectionCapture>(new SelectionCapture(std::move(model), std::move(completion)));
}

SelectionCapture::SelectionCapture(std::shared_ptr<TrackingViewModel> model, Completion completion)
    : model_(std::move(model)), completion_(std::move(completion)) {}

void SelectionCapture::capture(int screenNumber, std::optional<platform::Rect> selection,
                               std::source_location reportSite) {
    platform::assertMain();
    // ended_ turns a second capture, or a capture after cancel, into a no-op.
    if (ended_) {
        return;
    }
    ended_ = true;
    auto screen = TrackingViewModel::overlayScreen(screenNumber);
    auto self = shared_from_this();
    // The screen is grabbed only once the window system shows none of the
    // application's windows, so no overlay is in its own picture.
    platform::ApplicationWindows::shared().hideApplication([self, screen, selection, reportSite] {
        // hideApplication is asked even when the screen or selection is missing; its callback then
        // returns, and the error is reported below.
        if (!screen || !selection) {
            return;  // already ended without an image
        }
        // The content query and the grab run on the task pool rather than the main thread.
        platform::Dispatch::pool().async([self, screen, selection, reportSite] {
            auto content = platform::ScreenCapture::shared().shareableContent(false, true);
            self->model_->captureService().captureScreenRegion(
                content, *selection, *screen, [self, reportSite](CaptureScreenService::ScreenshotResult result) {
                    TrackingViewModel::enhance(std::move(result), [self, reportSite](TrackingViewModel::Result enhanced) {
                        self->deliver(std::move(enhanced), reportSite);
                    });
                });
        });
    });
    // These checks run after hideApplication is asked, so the application is hidden in the error
    // cases too.
    if (!screen) {
        CaptureError error(CaptureError::Case::noScreen);
        endWithoutImage(&error, reportSite);
        return;
    }
    if (!selection) {
        CaptureError error(CaptureError::Case::noSelection);
        endWithoutImage(&error, reportSite);
        return;
    }
    // Uploading is posted only when a grab was queued.
    post(NotificationName::screenshotUploading);
}

void SelectionCapture::deliver(TrackingViewModel::Result result, std::source_location reportSite) {
    if (result.image) {
        std::vector<std::uint8_t> png;
        // An encoding exception is handled like an empty PNG: both end without an image.
        try {
            png = platform::encodePng(*result.image);
        } catch (const std::exception&) {
            png.clear();
        }
        if (!png.empty()) {
            // A non-empty PNG stops here whether or not claim() agrees, and this path posts no
            // screenshotDone.
            if (claim() && completion_) {
                completion_(std::move(png));
            }
            return;
        }
        endWithoutImage(nullptr, reportSite);
        return;
    }
    // With no image, a stored error is rethrown so that its std::exception can be reported; with
    // no error at all, the selection still ends without an image.
    try {
        if (result.error) {
            std::rethrow_exception(result.error);
        }
        endWithoutImage(nullptr, reportSite);
    } catch (const std::exception& error) {
        endWithoutImage(&error, reportSite);
    }
}

void SelectionCapture::endWithoutImage(const std::exception* error, std::source_location reportSite) {
    // When claim() refuses, nothing is reported, called or posted.
    if (!claim()) {
        return;
    }
    if (error) {
        reportError(*error, reportSite);
    }
    if (completion_) {
        completion_(std::nullopt);
    }
    post(NotificationName::screenshotDone);
}

void SelectionCapture::cancel() {
    platform::assertMain();
    // Once capture() has run, ended_ is set and cancel does nothing.
    if (ended_) {
        return;
    }
    ended_ = true;
    if (!claim()) {
        return;
    }
    // Here screenshotDone is posted before the completion, the reverse of the order in
    // endWithoutImage.
    post(NotificationName::screenshotDone);
    if (completion_) {
        completion_(std::nullopt);
    }
}
