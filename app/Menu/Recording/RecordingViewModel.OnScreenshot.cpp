#include "Menu/Recording/RecordingViewModel.h"

#include "Input/AccessibilityElementLookup.h"
#include "Input/AccessibilityElementReader.h"
#include "Input/EventExtensions.h"
#include "Logging/Logger.h"
#include "Shared/ScreenLookup.h"
#include "Shared/Settings.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"

void RecordingViewModel::handleScreenshotResult(const std::weak_ptr<RecordingViewModel>& weak,
                                                CaptureScreenService::ScreenshotResult result,
                                                const platform::Event& event) {
    if (result.error || !result.image) {
        try {
            if (result.error) {
                std::rethrow_exception(result.error);
            }
            throw CaptureScreenService::CaptureScreenError(CaptureScreenService::CaptureScreenError::Case::noDisplayImage);
        } catch (const std::exception& error) {
            reportError(error);
        }
        return;
    }
    if (weak.expired()) {
        return;
    }
    platform::Dispatch::main().async([weak, image = *result.image, event] {
        if (auto model = weak.lock()) {
            model->handleClickScreenshot(image, event);
        }
    });
}

bool RecordingViewModel::clickLiesInRecordedArea(const platform::Event& event) const {
    if (const auto* display = captureType_.displayPayload()) {
        return display->screenFrame.contains(event.locationInWindow);
    }
    const auto& window = captureType_.windowPayload()->sharableWindow;
    return (event.windowNumber != 0 && event.windowNumber == window.windowID) || isWithin(event, window);
}

void RecordingViewModel::handleClickScreenshot(const platform::Image& image, const platform::Event& event) {
    platform::assertMain();
    // Acceptance, on the main thread. A screenshot that comes back after the
    // recording ended is dropped rather than numbered against a reset counter.
    if (phase_ == Phase::ended || !clickLiesInRecordedArea(event)) {
        return;
    }
    if (captureService_->isStreaming()) {
        captureService_->stopCapture();
    }
    increaseStep();
    std::int64_t step = step_.get();

    // The image work, off the main thread. The step has its number now: it
    // is handed over even when the recording stops (or the model goes away)
    // meanwhile, since the stop tells the service this number; only a cancel
    // drops it. So the work holds what the hand-over needs, not the model.
    platform::Dispatch::pool().async([image, event, step, captureType = captureType_, clickAdjuster = clickAdjuster_,
                                      handler = captureResultHandler_, session = session_,
                                      cancelled = cancelled_] {
        auto enhanced = CaptureScreenService::enhancedScreenshot(image);
        if (!enhanced) {
            return;
        }
        platform::Point click = event.locationInWindow;
        auto primary = primaryScreen();
        platform::Point lookup{click.x, primary ? primary->frame.maxY() - click.y : -click.y};
        auto element = accessibilityElement(lookup);
        if (!element) {
            return;
        }
        double width = enhanced->width();
        double height = enhanced->height();
        platform::Point position =
            captureType.displayPayload()
                ? clickAdjuster->displayClickPosition(*captureType.displayPayload(), click, width, height)
                : clickAdjuster->windowClickPosition(captureType.windowPayload()->sharableWindow, click, width, height);
        std::string typeText = elementTypeText(element->role);
        ImageStepItem item{*enhanced, position, typeText, element->label.value_or(typeText), step, captureType};

        // The hand-over, on the main thread.
        platform::Dispatch::main().async([item, handler, session, cancelled] {
            if (!*cancelled) {
                handler->handleImageStep(item, session->get(), Settings::shared().autoZoom());
            }
        });
    });
}
