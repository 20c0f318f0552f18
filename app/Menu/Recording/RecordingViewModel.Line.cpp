#include "Menu/Recording/RecordingViewModel.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"

#include <chrono>

void RecordingViewModel::lineAnswered(Line::Place place, std::optional<LineStep> answer) {
    platform::assertMain();
    // A click's count as on its way goes with its screenshot until the
    // click is numbered; a failed screenshot ends it here.
    if (auto waiting = clicksAwaitingScreenshots_.extract(place); waiting && answer) {
        if (auto* click = std::get_if<ClickScreenshot>(&*answer)) {
            click->unsent = std::move(waiting.mapped());
        }
    }
    for (auto& due : stepLine_.arrive(place, std::move(answer))) {
        takeStep(std::move(due));
    }
    finishStopIfLineIsClear();
}

void RecordingViewModel::finishStopIfLineIsClear() {
    if (phase_ == Phase::finishing && stopAfterLine_ && lineIsClear()) {
        endStop(std::exchange(stopAfterLine_, nullptr));
    }
}

void RecordingViewModel::takeStep(LineStep step) {
    if (auto* click = std::get_if<ClickScreenshot>(&step)) {
        handleClickScreenshot(click->image, click->event);
    } else {
        startVideoStep();
    }
}

void RecordingViewModel::finishStopAfterLine(const std::function<void()>& completion) {
    // The stop follows every step made before it: nothing more takes a
    // place, and the stop ends once the clicks still waiting for their
    // screenshots (and the inputs behind them) have been numbered, and the
    // video streams begun have started, so the stop's end finishes them.
    phase_ = Phase::finishing;
    stopWatchingInput();
    stopAfterLine_ = completion;
    std::weak_ptr<RecordingViewModel> weak = weak_from_this();
    platform::Dispatch::main().asyncAfter(
        std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(lineWaitSeconds)), [weak] {
            if (auto model = weak.lock()) {
                model->giveUpLine();
            }
        });
}

void RecordingViewModel::giveUpLine() {
    if (phase_ != Phase::finishing || !stopAfterLine_) {
        return;
    }
    for (auto& rest : stepLine_.giveUpWaiting()) {
        if (rest) {
            takeStep(std::move(*rest));
        } else {
            loseUnansweredClick();
        }
    }
    // Counted as not sent by the stop now.
    clicksAwaitingScreenshots_.clear();
    // The video steps still starting (those just begun, or a start the
    // backend holds) are numbered, so the stop's number counts them. Their
    // streams are stopped below before their starts come, and each start
    // then makes its step's clip or answers it as not finished: the stop
    // waits for them as for any step being finished, and within that
    // wait's bound, after which a step still missing counts as not sent.
    for (auto step : stepsStarting_) {
        captureResultHandler_->videoStepFinishing(step);
    }
    endStop(std::exchange(stopAfterLine_, nullptr));
}
