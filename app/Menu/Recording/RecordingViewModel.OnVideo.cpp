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
    lineAnswered(stepLine_.take(), LineStep(VideoInput{}));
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
