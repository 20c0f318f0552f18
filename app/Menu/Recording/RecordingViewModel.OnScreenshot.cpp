#include "Menu/Recording/RecordingViewModel.h"

#include "Input/AccessibilityElementLookup.h"
#include "Input/AccessibilityElementReader.h"
#include "Input/EventExtensions.h"
#include "Logging/Logger.h"
#include "Shared/ScreenLookup.h"
#include "Shared/Settings.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Imaging/PngEncoder.h"

#include <source_location>
#include <stdexcept>
#include <string>

namespace {

// A numbered screenshot step whose picture could not be made: it is lost,
// and the stop says so.
class StepPictureNotMade : public std::runtime_error {
public:
    StepPictureNotMade(std::int64_t step, const std::string& why)
        : std::runtime_error("screenshot step " + std::to_string(step) + " not sent: " + why) {}
};

} // namespace

void RecordingViewModel::handleScreenshotResult(const std::weak_ptr<RecordingViewModel>& weak, Line::Place place,
                                                CaptureScreenService::ScreenshotResult result,
                                                const platform::Event& event) {
    std::optional<LineStep> answer;
    if (result.error || !result.image) {
        try {
            if (result.error) {
                std::rethrow_exception(result.error);
            }
            throw CaptureScreenService::CaptureScreenError(CaptureScreenService::CaptureScreenError::Case::noDisplayImage);
        } catch (const std::exception& error) {
            reportError(error);
        }
    } else {
        answer = LineStep(ClickScreenshot{std::move(*result.image), event, nullptr});
    }
    if (weak.expired()) {
        return;
    }
    // A failed screenshot still answers its place: it gives it up, so the
    // clicks after it are not held back.
    platform::Dispatch::main().async([weak, place, answer = std::move(answer)]() mutable {
        if (auto model = weak.lock()) {
            model->lineAnswered(place, std::move(answer));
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
    // Acceptance, on the main thread, in the click's turn in the line. A
    // screenshot that comes back after the recording ended is dropped rather
    // than numbered against a reset counter.
    if (phase_ == Phase::ended || !clickLiesInRecordedArea(event)) {
        return;
    }
    // The click ends the video step running now. Video steps claim the
    // service in their own turn, so the one running began before this
    // click: a key or scroll made after it, even one read before this late
    // screenshot, is still waiting behind it in line.
    if (captureService_->isStreaming()) {
        captureService_->stopCapture();
    }
    increaseStep();
    std::int64_t step = step_.get();
    // From its number on the step is on its way: the stop waits for it until
    // it is handed over or dropped, however long its picture and its element
    // take.
    captureResultHandler_->imageStepNumbered(step);

    // The image work, off the main thread. The step has its number now: it
    // is handed over even when the recording stops (or the model goes away)
    // meanwhile, since the stop tells the service this number; only a cancel
    // drops it. So the work holds what the hand-over needs, not the model.
    platform::Dispatch::pool().async([image = image, event, step, captureType = captureType_, clickAdjuster = clickAdjuster_,
                                      handler = captureResultHandler_, session = session_,
                                      cancelled = cancelled_]() mutable {
        using StepDrop = CaptureResultHandler::StepDrop;
        // A step whose picture cannot be made is lost: reported once, from
        // where it failed, and counted as not sent.
        auto lose = [&](const std::string& why, std::source_location site = std::source_location::current()) {
            reportError(StepPictureNotMade(step, why), site);
            handler->imageStepDropped(step, StepDrop::notSent);
        };
        std::optional<platform::Image> enhanced;
        try {
            enhanced = CaptureScreenService::enhancedScreenshot(image);
        } catch (const std::exception& error) {
            lose(std::string("the screenshot could not be treated: ") + error.what());
            return;
        }
        if (!enhanced) {
            lose("the screenshot could not be treated");
            return;
        }
        image = platform::Image();  // the capture is no longer needed
        platform::Point click = event.locationInWindow;
        auto primary = primaryScreen();
        platform::Point lookup{click.x, primary ? primary->frame.maxY() - click.y : -click.y};
        // Every click has an element: a window without a tree answers for
        // itself, the bare desktop for the desktop. Nothing comes back only
        // when nothing could be asked (no accessibility service, the window
        // system out of reach); the step is still sent, so the demo has no
        // gap, its element unknown like one that answers nothing.
        auto element = accessibilityElement(lookup).value_or(unknownElement());
        double width = enhanced->width();
        double height = enhanced->height();
        platform::Point position =
            captureType.displayPayload()
                ? clickAdjuster->displayClickPosition(*captureType.displayPayload(), click, width, height)
                : clickAdjuster->windowClickPosition(captureType.windowPayload()->sharableWindow, click, width, height);
        std::string typeText = elementTypeText(element.role);
        // Encoded here, before the hand-over: a step that waits for the demo
        // or for another try holds its PNG bytes, not its pixels.
        platform::SharedData png;
        try {
            png = platform::encodePng(*enhanced);
        } catch (const std::exception& error) {
            lose(std::string("the screenshot could not be encoded: ") + error.what());
            return;
        }
        ImageStepItem item{std::move(png), enhanced->width(), enhanced->height(), position, typeText,
                           element.label.value_or(typeText), step, captureType};
        enhanced.reset();

        // The hand-over, on the main thread.
        platform::Dispatch::main().async([item = std::move(item), handler, session, cancelled] {
            if (*cancelled) {
                handler->imageStepDropped(item.eventStep, StepDrop::quietly);
                return;
            }
            handler->handleImageStep(item, session->get(), Settings::shared().autoZoom());
        });
    });
}

void RecordingViewModel::loseUnansweredClick() {
    platform::assertMain();
    // The click was made before the stop, so the stop's number counts it; the
    // step is lost and the stop says so.
    increaseStep();
    std::int64_t step = step_.get();
    captureResultHandler_->imageStepNumbered(step);
    reportError(StepPictureNotMade(step, "its screenshot did not come back within " +
                                             std::to_string(static_cast<int>(lineWaitSeconds)) +
                                             " s after the stop"));
    captureResultHandler_->imageStepDropped(step, CaptureResultHandler::StepDrop::notSent);
}
