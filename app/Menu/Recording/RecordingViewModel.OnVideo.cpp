#include "Menu/Recording/RecordingViewModel.h"

#include "Logging/Logger.h"
#include "Shared/Settings.h"

#include "platform/Dispatch/Dispatch.h"

void RecordingViewModel::lineUpVideoInput(const platform::Event& event) {
    // The setting and the area are read as the input is read; whether a
    // video step already runs is known only in its turn, once the clicks
    // before it have ended theirs.
    if (!Settings::shared().recordVideo()) {
        return;
    }
    if (!clickLiesInRecordedArea(event)) {
        return;
    }
    auto place = stepLine_.take();
    // Held behind a click still in line (waiting for its screenshot, or
    // with it, behind an earlier click), the input begins a video step in
    // its turn, since that click ends the step running: until then it
    // counts as on its way, as the click does. The inputs behind it only
    // add to that step.
    VideoInput input;
    if (place > 0 && clickInLine(place - 1)) {
        input.unsent = std::make_shared<UnsentSteps::Mark>();
    }
    lineAnswered(place, LineStep(std::move(input)));
}

bool RecordingViewModel::clickInLine(Line::Place place) const {
    const LineStep* held = stepLine_.held(place);
    return clicksAwaitingScreenshots_.contains(place) || (held && std::holds_alternative<ClickScreenshot>(*held));
}

void RecordingViewModel::startVideoStep() {
    if (phase_ == Phase::ended) {
        return;
    }
    // Of a burst of scrolls only the first begins a step: the check and the
    // claim are one action on the service.
    auto claim = captureService_->claimStream();
    if (!claim) {
        return;
    }
    increaseStep();
    std::int64_t step = step_.get();
    // On its way from now on: a quit counts it while it is recorded.
    captureResultHandler_->videoStepNumbered(step);
    // The start blocks on the pool. It holds the service and a copy of what
    // is recorded, never the model, so the model is never released (and torn
    // down) on that thread; a model gone before the start starts nothing.
    std::weak_ptr<RecordingViewModel> weak = weak_from_this();
    stepsStarting_.insert(step);
    platform::Dispatch::pool().async(
        [weak, service = captureService_, captureType = captureType_, step, claim = *claim] {
            if (weak.expired()) {
                return;
            }
            startStream(*service, captureType, step, claim);
            platform::Dispatch::main().async([weak, step] {
                if (auto model = weak.lock()) {
                    model->stepsStarting_.erase(step);
                    model->finishStopIfLineIsClear();
                }
            });
        });
}

void RecordingViewModel::startStream(RecordingCapture& service, const CaptureType& captureType, std::int64_t step,
                                     StreamClaim::Token claim) {
    try {
        if (const auto* display = captureType.displayPayload()) {
            service.startDisplayStream(*display, step, claim);
        } else {
            service.startWindowStream(captureType.windowPayload()->sharableWindow, step, claim);
        }
    } catch (const std::exception& error) {
        reportError(error);
    }
}
