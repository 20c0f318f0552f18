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
    std::weak_ptr<RecordingViewModel> weak = weak_from_this();
    platform::Dispatch::pool().async([weak, step, claim = *claim] { startStream(weak, step, claim); });
}

void RecordingViewModel::startStream(const std::weak_ptr<RecordingViewModel>& weak, std::int64_t step,
                                     StreamClaim::Token claim) {
    // The start blocks; it holds the service, not the model, meanwhile, so the
    // model is never released (and torn down) on this thread.
    decltype(captureService_) service;
    std::optional<CaptureType> captureType;
    if (auto model = weak.lock()) {
        service = model->captureService_;
        captureType = model->captureType_;
    } else {
        return;
    }
    try {
        if (const auto* display = captureType->displayPayload()) {
            service->startDisplayStream(*display, step, claim);
        } else {
            service->startWindowStream(captureType->windowPayload()->sharableWindow, step, claim);
        }
    } catch (const std::exception& error) {
        reportError(error);
    }
}
