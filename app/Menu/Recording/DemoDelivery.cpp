#include "Menu/Recording/DemoDelivery.h"

#include "Services/API/APIClient.h"
#include "Services/API/RequestRetry.h"
#include "Shared/Settings.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"

std::shared_ptr<DemoDelivery> DemoDelivery::make(std::shared_ptr<CaptureResultHandler> handler,
                                                 std::shared_ptr<Session> session) {
    return std::shared_ptr<DemoDelivery>(new DemoDelivery(std::move(handler), std::move(session)));
}

void DemoDelivery::start(const std::string& domainName, const std::string& userId, const std::string& workspaceId,
                         bool shared, std::function<void()> created) {
    platform::assertMain();
    if (start_ != Start::notAsked) {
        return;
    }
    start_ = Start::asking;
    created_ = std::move(created);
    // The tries hold the delivery: a stop made meanwhile is sent once the
    // demo exists, whether or not the recording is still there. Only a
    // cancel (or a recording gone without a stop) ends them early.
    auto self = shared_from_this();
    auto demoId = std::make_shared<std::optional<std::string>>();
    RequestRetry::start(
        [domainName, userId, workspaceId, shared, demoId] {
            *demoId = APIClient().startSession(domainName, userId, workspaceId, shared);
        },
        [self, userId, workspaceId, demoId](RequestRetry::Outcome outcome, std::exception_ptr failure) {
            RequestRetry::reportFailure(outcome, failure);
            std::optional<std::string> created;
            if (outcome == RequestRetry::Outcome::done) {
                created = *demoId;
            }
            platform::Dispatch::main().async([self, userId, workspaceId, created] {
                self->startAnswered(userId, workspaceId, created);
            });
        },
        [self] { return self->cancelled_.load(); });
}

void DemoDelivery::startAnswered(const std::string& userId, const std::string& workspaceId,
                                 const std::optional<std::string>& demoId) {
    platform::assertMain();
    if (!demoId) {
        // No demo (not reachable within the tries, refused, or a cancel came
        // first): a stop already waiting gives up now, a later one at once.
        start_ = Start::givenUp;
        if (end_ == End::stopping) {
            giveUp();
        }
        return;
    }
    if (end_ == End::cancelled) {
        // Nobody will stop this demo, which no step reached: discard it.
        handler_->cancelSession(*demoId, workspaceId);
        return;
    }
    DemoSession session{userId, *demoId, workspaceId};
    start_ = Start::created;
    stopToSend_.emplace();
    session_->set(session);
    handler_->flushQueue(session, Settings::shared().autoZoom());
    if (end_ == End::stopping) {
        sendStop();
    } else if (auto created = std::exchange(created_, nullptr)) {
        created();
    }
}

void DemoDelivery::stop(std::int64_t stepNumber, AfterStop afterStop) {
    platform::assertMain();
    if (end_ != End::none) {
        return;
    }
    end_ = End::stopping;
    created_ = nullptr;
    stepNumber_ = stepNumber;
    afterStop_ = std::move(afterStop);
    // From the stop until it is through or given up, the user sees the demo
    // being sent and how many steps are still to go.
    std::weak_ptr<DemoDelivery> weak = weak_from_this();
    handler_->setStepsToGoChanged([weak] {
        platform::Dispatch::main().async([weak] {
            if (auto self = weak.lock()) {
                self->tellSending();
            }
        });
    });
    tellSending();
    switch (start_) {
    case Start::created:
        sendStop();
        break;
    case Start::asking:
        // Sent by startAnswered once the start's tries have ended.
        break;
    case Start::notAsked:
    case Start::givenUp:
        giveUp();
        break;
    }
}

void DemoDelivery::cancel() {
    platform::assertMain();
    if (end_ != End::none) {
        return;
    }
    end_ = End::cancelled;
    cancelled_ = true;
    created_ = nullptr;
    stopToSend_.reset();
    if (auto session = session_->get()) {
        handler_->cancelSession(session->demoId, session->workspaceId);
    } else {
        handler_->discardQueue();
    }
}

void DemoDelivery::sendStop() {
    auto session = session_->get();
    auto self = shared_from_this();
    handler_->stopSession(session->demoId, session->workspaceId, stepNumber_,
                          [self](CaptureResultHandler::StopResult result) {
                              platform::Dispatch::main().async([self, result] { self->stopEnded(result); });
                          });
}

void DemoDelivery::giveUp() {
    auto self = shared_from_this();
    handler_->giveUpWithoutSession([self](CaptureResultHandler::StopResult result) {
        platform::Dispatch::main().async([self, result] { self->givenUpEnded(result); });
    });
}

void DemoDelivery::stopEnded(CaptureResultHandler::StopResult result) {
    platform::assertMain();
    stopToSend_.reset();
    UnsentSteps::shared().givenUp(result.stepsNotSent, !result.finished);
    endSending();
    auto notice = afterStop_.notice;
    if (!result.finished) {
        if (notice) {
            notice(result.stepsNotSent > 0 ? "home.notice.demo.not.finished.steps" : "home.notice.demo.not.finished",
                   result.stepsNotSent);
        }
        return;
    }
    if (result.stepsNotSent > 0 && notice) {
        notice("home.notice.steps.not.sent", result.stepsNotSent);
    }
    if (afterStop_.finished) {
        afterStop_.finished(session_->get()->demoId);
    }
}

void DemoDelivery::givenUpEnded(CaptureResultHandler::StopResult result) {
    platform::assertMain();
    // No demo, so no stop to send.
    UnsentSteps::shared().givenUp(result.stepsNotSent, false);
    endSending();
    // A recording whose demo was never asked for (no stored profile) and
    // that took no step has nothing to say.
    if (afterStop_.notice && (start_ == Start::givenUp || result.stepsNotSent > 0)) {
        afterStop_.notice("home.notice.demo.not.created", result.stepsNotSent);
    }
}

void DemoDelivery::tellSending() {
    if (!sendingEnded_ && afterStop_.sending) {
        afterStop_.sending(handler_->stepsToGo());
    }
}

void DemoDelivery::endSending() {
    sendingEnded_ = true;
    handler_->setStepsToGoChanged(nullptr);
    if (afterStop_.sending) {
        afterStop_.sending(std::nullopt);
    }
}
