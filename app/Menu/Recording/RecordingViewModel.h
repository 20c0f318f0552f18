#pragma once

#include "CaptureTypeSelection/CaptureType.h"
#include "Input/ClickAdjuster.h"
#include "Input/InputEvent.h"
#include "Input/UserInputObserver.h"
#include "Menu/MenuRoutes.h"
#include "Menu/Recording/DemoDelivery.h"
#include "Menu/Recording/HeldPressPictures.h"
#include "Menu/Recording/RecordingCapture.h"
#include "Menu/Recording/StepLine.h"
#include "Services/CaptureScreen/CaptureScreenHandler/CaptureResultHandler.h"
#include "Services/CaptureScreen/CaptureScreenHandler/DemoSession.h"
#include "Services/CaptureScreen/CaptureScreenService.h"
#include "Services/CaptureScreen/CaptureScreenHandler/UnsentSteps.h"
#include "Shared/KeyboardShorts.h"
#include "Shared/WebAppURL.h"

#include "platform/Events/Event.h"
#include "platform/Events/KeyModifiers.h"
#include "platform/Notifications/NotificationCenter.h"
#include "platform/Observable/Published.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

// One recording, from its start to its stop or cancel: asks the service for a
// demo, turns clicks into screenshot steps and scrolls, drags and typing into
// video steps, keeps the one step counter they share, publishes the status
// icon's state, pauses and resumes, and ends the demo on the service.
//
// Threads: everything runs on the main thread unless it says otherwise. Made
// with make(); callbacks hold the model weakly.
class RecordingViewModel : public std::enable_shared_from_this<RecordingViewModel> {
public:
    // What a recording is built from; live() gives the application's own.
    struct Components {
        std::shared_ptr<RecordingCapture> captureService;
        std::shared_ptr<ClickAdjuster> clickAdjuster;
        std::shared_ptr<UserInputObserver> inputObserver;
        std::shared_ptr<CaptureResultHandler> captureResultHandler;

        static Components live();
    };

    static std::shared_ptr<RecordingViewModel> make(CaptureType captureType, Components components = Components::live());
    ~RecordingViewModel();
    RecordingViewModel(const RecordingViewModel&) = delete;
    RecordingViewModel& operator=(const RecordingViewModel&) = delete;

    // Observed state.
    platform::Published<int>& step() { return step_; }
    platform::Published<bool>& recordingIsPaused() { return recordingIsPaused_; }
    platform::Published<std::optional<DemoSession>>& session() { return *session_; }
    // A route the model asks the popover to show.
    platform::Published<std::optional<MenuRoutes>>& navigationRoute() { return navigationRoute_; }
    platform::Published<bool>& isLoadingForStop() { return isLoadingForStop_; }

    const CaptureType& captureType() const { return captureType_; }
    RecordingCapture& captureService() { return *captureService_; }
    CaptureResultHandler& captureResultHandler() { return *captureResultHandler_; }
    UserInputObserver& inputObserver() { return *inputObserver_; }

    // When the popover enters the recording route; a second call does nothing.
    void startRecording();
    // The input observer's handler.
    void handleInputEvent(const InputEvent& event);
    void handleKeyDown(const platform::Event& event);
    // True when the press is the stop shortcut, which is then acted on.
    bool handleControlShortcut(const platform::Event& event, const KeyboardShorts& shortcut);
    // Pause or resume; only while the recording runs.
    void togglePause();
    // Ends the recording 2.0 seconds from now; only while it runs, so a
    // second stop during the delay is ignored.
    void stopRecording(std::function<void()> completion);
    // The completion of a stop by shortcut or context menu.
    enum class StopSource { shortcut, contextMenu };
    void returnHomeAfterStop(StopSource source);
    void handleStopContextMenu();
    // Discards the recording; only while it runs.
    void cancelRecording();
    // Counts one step and publishes the icon state.
    void increaseStep();

    void openDashboard();
    void openDocumentation();

    // Where the recording tells the user what happened after it ended (a
    // stop the service never answered, steps not sent): a key of the string
    // tables and the steps it speaks of, on the main thread. It may be
    // called after the model is gone, so it must not hold the model. The
    // panel points it at the home screen's line.
    void setNotify(std::function<void(const std::string& key, int count)> notify) { notify_ = std::move(notify); }
    // Where the recording says, from its stop until the stop is through or
    // given up, that its demo is still being sent and how many steps are to
    // go (nothing once it has ended); as setNotify.
    void setSending(std::function<void(std::optional<int> stepsToGo)> sending) { sending_ = std::move(sending); }

    // The page of a finished demo: "https://", "BASE_URL", "demo" and the
    // demo identifier as one percent-encoded path segment; nothing without
    // a usable "BASE_URL".
    static std::optional<std::string> demoPageURL(const std::string& demoId);
    // Whether a temporary file name is one of our video steps: decimal step,
    // "_", an ISO 8601 time, "_quorvane." and an extension.
    static bool isVideoStepFileName(const std::string& name);

    static constexpr double stopDelaySeconds = 2.0;
    // How long after the stop's delay a step still in line is waited for.
    // Every screenshot answers once, so this only bounds a stuck backend.
    static constexpr double lineWaitSeconds = 10.0;
    static constexpr const char* documentationURL = documentationSiteURL;

private:
    // stopping: the stop's delay runs; finishing: the delay is over and the
    // stop waits for the steps still in line.
    enum class Phase { built, running, stopping, finishing, ended };

    RecordingViewModel(CaptureType captureType, Components components);
    void wire();

    void removeLeftoverVideoFiles();
    void startSession(const std::string& domainName, const std::string& userId, const std::string& workspaceId,
                      bool shared);
    // Ends the stop once the line is clear (else waits for it, see below).
    void finishStop(const std::function<void()>& completion);
    // Ends the stop now, whatever is still in line.
    void endStop(const std::function<void()>& completion);
    void setLoadingForStop(bool loading);
    void performCancel();
    void sendIconState(bool paused);
    // A screenshot of the display or window recorded.
    void captureRecordedArea(CaptureScreenService::ScreenshotCompletion completion);
    // The input monitors go, and the pictures kept for held presses.
    void stopWatchingInput();

    // The line every step takes its place in (RecordingViewModel.Line.cpp):
    // a click with its screenshot, or a scroll, drag or key press that may
    // begin a video step.
    struct ClickScreenshot {
        platform::Image image;
        platform::Event event;
        // Counts the click as on its way until it is numbered.
        std::shared_ptr<UnsentSteps::Mark> unsent;
    };
    // The checks of the input itself were made when it was read.
    struct VideoInput {
        // Counts the step it begins as on its way while it waits in line
        // behind a click (see lineUpVideoInput).
        std::shared_ptr<UnsentSteps::Mark> unsent;
    };
    using LineStep = std::variant<ClickScreenshot, VideoInput>;
    using Line = StepLine<LineStep>;
    void lineAnswered(Line::Place place, std::optional<LineStep> answer);
    void takeStep(LineStep step);
    // The stop's end waits for the steps still in line and for the video
    // streams still starting, at most lineWaitSeconds; the starts still out
    // then are left to the step handler's wait for steps being finished.
    bool lineIsClear() const { return stepLine_.isEmpty() && stepsStarting_.empty(); }
    void finishStopAfterLine(const std::function<void()>& completion);
    void finishStopIfLineIsClear();
    void giveUpLine();

    // Video steps (RecordingViewModel.OnVideo.cpp).
    // A scroll, drag or key press inside the recorded area takes its place.
    void lineUpVideoInput(const platform::Event& event);
    // The click at `place` has not been handed on yet, answered or not.
    bool clickInLine(Line::Place place) const;
    // Its turn: begins a video step unless one runs.
    void startVideoStep();
    static void startStream(RecordingCapture& service, const CaptureType& captureType, std::int64_t step,
                            StreamClaim::Token claim);

    // Screenshot steps (RecordingViewModel.OnScreenshot.cpp).
    static void handleScreenshotResult(const std::weak_ptr<RecordingViewModel>& model, Line::Place place,
                                       CaptureScreenService::ScreenshotResult result, const platform::Event& event);
    void handleClickScreenshot(const platform::Image& image, const platform::Event& event);
    // A click whose screenshot never came: numbered, reported and counted as
    // not sent.
    void loseUnansweredClick();
    bool clickLiesInRecordedArea(const platform::Event& event) const;

    platform::Published<int> step_{0, platform::WrittenOn::mainThread};
    std::shared_ptr<RecordingCapture> captureService_;
    std::shared_ptr<ClickAdjuster> clickAdjuster_;
    std::shared_ptr<UserInputObserver> inputObserver_;
    std::shared_ptr<CaptureResultHandler> captureResultHandler_;
    platform::Published<bool> recordingIsPaused_{false, platform::WrittenOn::mainThread};
    // Shared with the video-step callback, which outlives the model.
    std::shared_ptr<platform::Published<std::optional<DemoSession>>> session_ =
        std::make_shared<platform::Published<std::optional<DemoSession>>>(platform::WrittenOn::mainThread);
    CaptureType captureType_;
    platform::Published<std::optional<MenuRoutes>> navigationRoute_{platform::WrittenOn::mainThread};
    std::vector<platform::ObserverToken> disposeBag_;
    platform::Published<bool> isLoadingForStop_{false, platform::WrittenOn::mainThread};
    Phase phase_ = Phase::built;
    std::function<void(const std::string& key, int count)> notify_;
    std::function<void(std::optional<int> stepsToGo)> sending_;
    // The demo on the service; lives on after the model until its stop is
    // through.
    std::shared_ptr<DemoDelivery> delivery_;
    // Set by a cancel: steps still in their image work are
    // then dropped. Shared with that work, which outlives the model.
    std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
    // Steps in input order: clicks waiting for their screenshots, and the
    // inputs behind them.
    Line stepLine_;
    // The clicks in line whose screenshots have not come back: each counts
    // as a step on its way (a quit says so) until its answer arrives, its
    // place is given up or the recording is cancelled.
    std::map<Line::Place, std::shared_ptr<UnsentSteps::Mark>> clicksAwaitingScreenshots_;
    // Video steps numbered whose stream start has not returned yet: a stop
    // before it returns would find no step to finish.
    std::set<std::int64_t> stepsStarting_;
    // Pictures taken as held presses were read, until the press comes
    // through or is withdrawn.
    HeldPressPictures heldPressPictures_;
    // The end of a stop that waits for the line.
    std::function<void()> stopAfterLine_;
};
