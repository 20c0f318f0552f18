#include "Menu/Recording/RecordingViewModel.h"

#include "Input/EventExtensions.h"
#include "Input/MainClickAdjuster.h"
#include "Logging/Logger.h"
#include "Menu/Recording/LiveRecordingCapture.h"
#include "Services/CaptureScreen/CaptureScreenHandler/MainCaptureResultHandler.h"
#include "Shared/MenuIconState.h"
#include "Shared/NotificationName.h"
#include "Shared/SessionStatePublisher.h"
#include "Shared/Settings.h"
#include "Shared/WebAppURL.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Console/Console.h"
#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/TempDir/TempDir.h"
#include "platform/Workspace/Workspace.h"

#include <QUrl>

#include <chrono>
#include <regex>

RecordingViewModel::Components RecordingViewModel::Components::live() {
    return Components{
        .captureService = std::make_shared<LiveRecordingCapture>(),
        .clickAdjuster = std::make_shared<MainClickAdjuster>(),
        .inputObserver = std::make_shared<UserInputObserver>(),
        .captureResultHandler = std::make_shared<MainCaptureResultHandler>(),
    };
}

std::shared_ptr<RecordingViewModel> RecordingViewModel::make(CaptureType captureType, Components components) {
    std::shared_ptr<RecordingViewModel> model(new RecordingViewModel(std::move(captureType), std::move(components)));
    model->wire();
    return model;
}

RecordingViewModel::RecordingViewModel(CaptureType captureType, Components components)
    : captureService_(std::move(components.captureService)),
      clickAdjuster_(std::move(components.clickAdjuster)),
      inputObserver_(std::move(components.inputObserver)),
      captureResultHandler_(std::move(components.captureResultHandler)),
      captureType_(std::move(captureType)),
      delivery_(DemoDelivery::make(captureResultHandler_, session_)) {}

RecordingViewModel::~RecordingViewModel() {
    // A model released without stop or cancel takes its monitors with it,
    // and its demo is discarded; a stopped demo goes on being sent.
    inputObserver_->setHandler(nullptr);
    delivery_->cancel();
}

void RecordingViewModel::wire() {
    // A finished video step reaches the result handler even when the model
    // is gone by then (the last step of a stop finishes after the stop): the
    // callback owns the handler and the session it needs.
    captureService_->setVideoStepCaptureFinish(
        [handler = captureResultHandler_, session = session_](const VideoStepItem& item) {
            platform::Dispatch::main().async([handler, session, item] { handler->handleVideoStep(item, session->get()); });
        });
    // The stop waits for a step whose file is still being finished, and only
    // for as long as it may still come.
    captureService_->setVideoStepFinishWatch(
        [handler = captureResultHandler_](std::int64_t step) { handler->videoStepFinishing(step); },
        [handler = captureResultHandler_](std::int64_t step) { handler->videoStepNotFinished(step); });
    std::weak_ptr<RecordingViewModel> weak = weak_from_this();
    disposeBag_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::stopContextMenu, [weak](const platform::Notification&) {
            // Posted from the context menu on the main thread.
            platform::Dispatch::onMain([weak] {
                if (auto model = weak.lock()) {
                    model->handleStopContextMenu();
                }
            });
        }));
}

void RecordingViewModel::startRecording() {
    platform::assertMain();
    if (phase_ != Phase::built) {
        return;
    }
    phase_ = Phase::running;
    std::weak_ptr<RecordingViewModel> weak = weak_from_this();
    inputObserver_->setHandler([weak](const InputEvent& event) {
        if (auto model = weak.lock()) {
            model->handleInputEvent(event);
        }
    });
    inputObserver_->start();

    removeLeftoverVideoFiles();

    ProfileResponse profile;
    try {
        profile = Settings::shared().authDataProvider().getProfile();
    } catch (const std::exception& error) {
        reportError(error);
        return;
    }
    std::string domainName = captureType_.isDisplay() ? "Mac Desktop" : captureType_.windowPayload()->ownerName();
    startSession(domainName, profile.userId, profile.workspaceId, Settings::shared().sharedWithWorkspace());
}

bool RecordingViewModel::isVideoStepFileName(const std::string& name) {
    static const std::regex pattern(
        R"(^[0-9]+_[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:?[0-9]{2}:?[0-9]{2}(\.[0-9]+)?(Z|[+-][0-9]{2}(:?[0-9]{2})?)_quorvane\.\.?[A-Za-z0-9]+$)");
    return std::regex_match(name, pattern);
}

void RecordingViewModel::removeLeftoverVideoFiles() {
    // Only our own regular files in the private temporary directory, never
    // through a link (the directory's clean-up guarantees both).
    try {
        platform::TempDir::forUser().removeFiles(&RecordingViewModel::isVideoStepFileName);
    } catch (const std::exception& error) {
        reportError(error);
    }
}

void RecordingViewModel::startSession(const std::string& domainName, const std::string& userId,
                                      const std::string& workspaceId, bool shared) {
    // The start is tried again like a step while the service cannot be
    // reached, so a recording begun during a short outage still gets its
    // demo (its steps wait in the queue meanwhile, and a stop waits for it).
    std::weak_ptr<RecordingViewModel> weak = weak_from_this();
    delivery_->start(domainName, userId, workspaceId, shared, [weak] {
        if (auto model = weak.lock()) {
            model->sendIconState(model->recordingIsPaused_.get());
        }
    });
}

void RecordingViewModel::handleInputEvent(const InputEvent& input) {
    platform::assertMain();
    if (phase_ != Phase::running && phase_ != Phase::stopping) {
        return;
    }
    if (captureService_->isPaused() || input.kind == InputEvent::Kind::mouseClickWithdrawn) {
        // A held press that makes no step keeps no picture.
        heldPressPictures_.drop(input.event.heldPress);
        return;
    }
    switch (input.kind) {
    case InputEvent::Kind::mouseScroll:
    case InputEvent::Kind::mouseDrag:
        lineUpVideoInput(input.event);
        break;
    case InputEvent::Kind::mouseClickHeld:
        // The screen as it is at the press: by the time the press comes
        // through, a click on our icon made meanwhile may show the popover.
        if (clickLiesInRecordedArea(input.event)) {
            if (auto completion = heldPressPictures_.take(input.event.heldPress)) {
                captureRecordedArea(std::move(completion));
            }
        }
        break;
    case InputEvent::Kind::mouseClickWithdrawn:
        break;
    case InputEvent::Kind::mouseClickDown: {
        // The click takes its place in line now: its step is numbered after
        // every earlier input's and before every later one's, whenever its
        // screenshot comes back.
        auto place = stepLine_.take();
        clicksAwaitingScreenshots_.emplace(place, std::make_shared<UnsentSteps::Mark>());
        std::weak_ptr<RecordingViewModel> weak = weak_from_this();
        auto completion = [weak, place, event = input.event](CaptureScreenService::ScreenshotResult result) {
            handleScreenshotResult(weak, place, std::move(result), event);
        };
        if (!heldPressPictures_.handOver(input.event.heldPress, completion)) {
            captureRecordedArea(std::move(completion));
        }
        break;
    }
    case InputEvent::Kind::keyboardKeyDown:
        handleKeyDown(input.event);
        break;
    }
}

void RecordingViewModel::captureRecordedArea(CaptureScreenService::ScreenshotCompletion completion) {
    if (const auto* display = captureType_.displayPayload()) {
        captureService_->captureDisplayScreenshot(*display, std::move(completion));
    } else {
        captureService_->captureWindowScreenshot(captureType_.windowPayload()->sharableWindow, std::move(completion));
    }
}

void RecordingViewModel::stopWatchingInput() {
    inputObserver_->stop();
    heldPressPictures_.clear();
}

void RecordingViewModel::handleKeyDown(const platform::Event& event) {
    auto shortcut = Settings::shared().storedControlSessionShortcut().value_or(Settings::defaultControlSessionShortcut());
    if (handleControlShortcut(event, shortcut)) {
        return;
    }
    lineUpVideoInput(event);
}

bool RecordingViewModel::handleControlShortcut(const platform::Event& event, const KeyboardShorts& shortcut) {
    // The press's key as the settings screen recorded it; its modifiers
    // exactly, Caps Lock's state included: a press made with it on is typing.
    if (!shortcut.matchesKey(event) || eventModifiers(event) != shortcut.modifiers()) {
        return false;
    }
    std::weak_ptr<RecordingViewModel> weak = weak_from_this();
    platform::Dispatch::main().async([weak] {
        if (auto model = weak.lock()) {
            model->stopRecording([weak] {
                if (auto model = weak.lock()) {
                    model->returnHomeAfterStop(StopSource::shortcut);
                }
            });
        }
    });
    return true;
}

void RecordingViewModel::togglePause() {
    platform::assertMain();
    if (phase_ != Phase::running) {
        return;
    }
    bool paused = !captureService_->isPaused();
    captureService_->setPaused(paused);
    recordingIsPaused_.set(paused);
    sendIconState(paused);
}

void RecordingViewModel::sendIconState(bool paused) {
    int current = step_.get();
    SessionStatePublisher::shared().send(paused ? MenuIconState::pause(current) : MenuIconState::recording(current));
}

void RecordingViewModel::stopRecording(std::function<void()> completion) {
    platform::assertMain();
    if (phase_ != Phase::running) {
        return;
    }
    phase_ = Phase::stopping;
    setLoadingForStop(true);
    std::weak_ptr<RecordingViewModel> weak = weak_from_this();
    platform::Dispatch::main().asyncAfter(
        std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(stopDelaySeconds)),
        [weak, completion = std::move(completion)] {
            if (auto model = weak.lock()) {
                model->finishStop(completion);
            }
        });
}

void RecordingViewModel::setLoadingForStop(bool loading) {
    std::weak_ptr<RecordingViewModel> weak = weak_from_this();
    platform::Dispatch::onMain([weak, loading] {
        if (auto model = weak.lock()) {
            model->isLoadingForStop_.set(loading);
        }
    });
}

std::optional<std::string> RecordingViewModel::demoPageURL(const std::string& demoId) {
    auto demo = webAppURL("demo");
    if (!demo) {
        return std::nullopt;
    }
    // One path segment whatever the identifier holds: "/", "?", "#" and
    // ".." cannot change where the page address points.
    QByteArray segment = QUrl::toPercentEncoding(QString::fromStdString(demoId));
    if (segment.isEmpty() || segment == "." || segment == "..") {
        segment.replace(".", "%2E");
    }
    return demo->toString(QUrl::FullyEncoded).toStdString() + "/" + segment.toStdString();
}

void RecordingViewModel::finishStop(const std::function<void()>& completion) {
    if (lineIsClear()) {
        endStop(completion);
    } else {
        finishStopAfterLine(completion);
    }
}

void RecordingViewModel::endStop(const std::function<void()>& completion) {
    phase_ = Phase::ended;
    captureService_->stopCapture();
    stopWatchingInput();
    SessionStatePublisher::shared().send(MenuIconState::idle());
    // The stop goes out after the steps before it (and, before the demo
    // exists, after the start); the demo's page opens once the service has
    // answered it. The user is taken home at once, where a line says the
    // demo is still being sent; a stop that does not get through claims
    // nothing: the home screen says so instead.
    delivery_->stop(step_.get(), DemoDelivery::AfterStop{
                                     .sending = sending_,
                                     .notice = notify_,
                                     .finished =
                                         [](const std::string& demoId) {
                                             // Without a usable web host no page opens.
                                             if (auto url = demoPageURL(demoId)) {
                                                 bool opened = platform::Workspace::shared().openURL(*url);
                                                 platform::printLine(std::string("didOpen: ") +
                                                                     (opened ? "true" : "false") + " " + *url);
                                             }
                                         },
                                 });
    step_.set(0);
    setLoadingForStop(false);
    if (completion) {
        completion();
    }
}

void RecordingViewModel::returnHomeAfterStop(StopSource source) {
    ProfileResponse profile;
    try {
        profile = Settings::shared().authDataProvider().getProfile();
    } catch (const std::exception& error) {
        // Each stop source reports from its own line, so a report tells them apart.
        if (source == StopSource::contextMenu) {
            reportError(error);
        } else {
            reportError(error);
        }
        // The recording has ended all the same: sign-in, not its panel.
        navigationRoute_.set(MenuRoutes::auth());
        return;
    }
    navigationRoute_.set(MenuRoutes::home(profile.name));
    platform::NotificationCenter::defaultCenter().post(NotificationName::stopShortcut);
}

void RecordingViewModel::handleStopContextMenu() {
    std::weak_ptr<RecordingViewModel> weak = weak_from_this();
    stopRecording([weak] {
        if (auto model = weak.lock()) {
            model->returnHomeAfterStop(StopSource::contextMenu);
        }
    });
}

void RecordingViewModel::cancelRecording() {
    platform::assertMain();
    if (phase_ != Phase::running) {
        return;
    }
    phase_ = Phase::ended;
    *cancelled_ = true;
    // The task keeps the model until the cancel has run, then hands its hold
    // back to the main thread, where the model may be released.
    platform::Dispatch::pool().async([model = shared_from_this()]() mutable {
        try {
            model->performCancel();
        } catch (const std::exception& error) {
            reportError(error);
        }
        platform::Dispatch::main().async([model = std::move(model)] {});
    });
}

void RecordingViewModel::performCancel() {
    captureService_->cancelCapture();
    // The monitors, the counter, the session and the queue belong to the
    // main thread.
    platform::Dispatch::main().async([model = shared_from_this()] {
        model->stopWatchingInput();
        // The discarded demo's clicks are not on their way any more.
        model->clicksAwaitingScreenshots_.clear();
        model->stepLine_.giveUpWaiting();
        model->step_.set(0);
        SessionStatePublisher::shared().send(MenuIconState::idle());
        model->delivery_->cancel();
    });
}

void RecordingViewModel::increaseStep() {
    platform::assertMain();
    int next = step_.get() + 1;
    step_.set(next);
    SessionStatePublisher::shared().send(session_->get() ? MenuIconState::recording(next)
                                                         : MenuIconState::loadingSession(next));
}

void RecordingViewModel::openDashboard() { openWebAppDashboard(); }

void RecordingViewModel::openDocumentation() { platform::Workspace::shared().openURL(documentationURL); }
