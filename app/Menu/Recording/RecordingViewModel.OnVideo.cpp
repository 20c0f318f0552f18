#include "Menu/Recording/RecordingViewModel.h"

#include "Logging/Logger.h"
#include "Shared/Settings.h"

#include "platform/Dispatch/Dispatch.h"

void RecordingViewModel::startVideoStep(const platform::Event& event) {
    if (!Settings::shared().recordVideo()) {
        return;
    }
    if (!clickLiesInRecordedArea(event)) {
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
    platform::Dispatch::pool().async(
        [weak, service = captureService_, captureType = captureType_, step, claim = *claim] {
            if (weak.expired()) {
                return;
            }
            startStream(*service, captureType, step, claim);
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
