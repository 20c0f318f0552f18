#include "Services/CaptureScreen/CaptureScreenHandler/MainCaptureResultHandler.h"

#include "Logging/Logger.h"
#include "Services/CaptureScreen/CaptureScreenHandler/UnsentSteps.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <mutex>
#include <set>
#include <utility>
#include <stdexcept>

namespace {

std::string stepNumbers(const std::vector<std::int64_t>& steps) {
    std::string numbers;
    for (auto step : steps) {
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(step);
    }
    return numbers;
}

// A video step given up by the stop: its file was still being finished when
// the stop could wait no longer.
class VideoStepNotHandedOver : public std::runtime_error {
public:
    explicit VideoStepNotHandedOver(const std::vector<std::int64_t>& steps)
        : std::runtime_error((steps.size() == 1 ? "video step " : "video steps ") + stepNumbers(steps) +
                             " not finished within " +
                             std::to_string(CaptureResultHandler::videoStepFinishWait.count()) +
                             " s; the demo was stopped without " + (steps.size() == 1 ? "it" : "them")) {}
};

// A step handed over after the stop had gone out: the demo is closed.
class StepAfterStop : public std::runtime_error {
public:
    explicit StepAfterStop(std::int64_t step)
        : std::runtime_error("step " + std::to_string(step) + " came after the demo was stopped; not sent") {}
};

// The oldest step waiting for the demo, dropped to keep the wait bounded.
class WaitingStepDropped : public std::runtime_error {
public:
    WaitingStepDropped(std::int64_t step, const WaitingStepsLimit& limit)
        : std::runtime_error("step " + std::to_string(step) + " dropped: more than " + std::to_string(limit.steps) +
                             " steps or " + std::to_string(limit.bytes >> 20) +
                             " MiB waited for the demo to be created") {}
};

} // namespace

struct MainCaptureResultHandler::Uploads : std::enable_shared_from_this<Uploads> {
    std::mutex mutex;
    int running = 0;
    // Screenshot steps numbered and not yet handed over (their picture and
    // element are being made), by number.
    std::multiset<std::int64_t> numbered;
    // Video steps being finished by the capture engine, by number, and
    // those whose file came or that were answered not finished.
    std::multiset<std::int64_t> finishing;
    std::set<std::int64_t> finishAnswered;
    // Video steps the stop gave up waiting for, reported then: a file that
    // still comes is dropped without a second report.
    std::set<std::int64_t> givenUpFinishing;
    // Video steps from their number until their file is handed over, they
    // are answered not finished or given up, or the demo is discarded: each
    // counts as on its way at quit, while it is recorded and while its file
    // is being finished.
    std::set<std::int64_t> videoNumbered;
    std::vector<platform::Task> afterSteps;
    // The stop is due: it goes out, and nothing after it.
    bool stopped = false;
    std::atomic<bool> abandoned{false};
    std::atomic<int> givenUp{0};
    // Told after the steps on their way may have changed.
    std::function<void()> changed;

    int onTheirWay() {
        std::lock_guard lock(mutex);
        return running + static_cast<int>(numbered.size() + finishing.size());
    }
    void setChanged(std::function<void()> callback) {
        std::lock_guard lock(mutex);
        changed = std::move(callback);
    }
    void tellChanged() {
        std::function<void()> callback;
        {
            std::lock_guard lock(mutex);
            callback = changed;
        }
        if (callback) {
            callback();
        }
    }

    // At hand-over, on the main thread: false once the stop has gone out.
    bool begin() {
        platform::assertMain();
        std::lock_guard lock(mutex);
        if (stopped) {
            return false;
        }
        ++running;
        UnsentSteps::shared().add();
        return true;
    }
    // Any thread, once per begin(), with how the step's upload ended.
    void end(RequestRetry::Outcome outcome = RequestRetry::Outcome::done) {
        if (outcome == RequestRetry::Outcome::failed) {
            ++givenUp;
        }
        std::vector<platform::Task> due;
        {
            std::lock_guard lock(mutex);
            UnsentSteps::shared().remove();
            --running;
            takeDueLocked(due);
        }
        tellChanged();
        runDue(due);
    }
    // Main thread: the screenshot step took its number.
    void numberedBegan(std::int64_t step) {
        {
            std::lock_guard lock(mutex);
            numbered.insert(step);
            UnsentSteps::shared().add();
        }
        tellChanged();
    }
    // Any thread: the numbered step was handed over (its upload, if any, has
    // begun) or dropped. A step not numbered here changes nothing.
    void numberedEnded(std::int64_t step) { leave(numbered, step, /*countedUnsent=*/true); }
    // Main thread: the video step took its number.
    void videoNumberedBegan(std::int64_t step) {
        std::lock_guard lock(mutex);
        if (videoNumbered.insert(step).second) {
            UnsentSteps::shared().add();
        }
    }
    // Any thread: the demo is discarded (or its handler gone): the video
    // steps still recorded or being finished are not on their way any more.
    void dropVideoNumbered() {
        std::lock_guard lock(mutex);
        UnsentSteps::shared().remove(static_cast<int>(videoNumbered.size()));
        videoNumbered.clear();
    }
    // Any thread.
    void finishBegan(std::int64_t step) {
        {
            std::lock_guard lock(mutex);
            if (finishing.contains(step) || finishAnswered.contains(step) || givenUpFinishing.contains(step)) {
                return;
            }
            finishing.insert(step);
        }
        tellChanged();
    }
    // Any thread: the step was handed over (its upload, if any, has begun)
    // or will not come. A step not waited for (any more) changes nothing.
    void finishEnded(std::int64_t step) {
        {
            std::lock_guard lock(mutex);
            finishAnswered.insert(step);
            leaveVideoNumberedLocked(step);
        }
        leave(finishing, step, /*countedUnsent=*/false);
    }
    // Any thread: the video step will not come (its clip could not be made;
    // the capture reported why). Counted as not sent, once: a step the stop
    // already gave up was counted then.
    void finishFailed(std::int64_t step) {
        {
            std::lock_guard lock(mutex);
            if (givenUpFinishing.erase(step) > 0) {
                return;
            }
            // Counted before the step lets the stop go, so the stop's outcome has it.
            ++givenUp;
        }
        finishEnded(step);
    }
    // Whether the stop already gave the video step up (and reported it),
    // which it does while other steps may still hold the stop back: such a
    // file is not sent, so that report and the stop's count stay true.
    bool takeGivenUp(std::int64_t step) {
        std::lock_guard lock(mutex);
        return givenUpFinishing.erase(step) > 0;
    }
    // A step handed over after the stop had gone out: dropped, and reported
    // unless the stop already reported it given up.
    void lateStep(std::int64_t step) {
        bool reported = false;
        {
            std::lock_guard lock(mutex);
            reported = givenUpFinishing.erase(step) > 0;
        }
        if (!reported) {
            reportError(StepAfterStop(step));
        }
    }
    // Runs `task` (the stop) on the pool once no step is numbered, on its
    // way or being finished; from then on nothing more is sent. A wait for a
    // step being finished is bounded: after videoStepFinishWait the missing
    // steps are given up.
    void whenStepsDone(platform::Task task) {
        std::vector<platform::Task> due;
        bool waitsForFinishes = false;
        {
            std::lock_guard lock(mutex);
            afterSteps.push_back(std::move(task));
            takeDueLocked(due);
            waitsForFinishes = due.empty() && !finishing.empty();
        }
        runDue(due);
        if (waitsForFinishes) {
            // On the main queue's clock: it only posts work, never waits.
            platform::Dispatch::main().asyncAfter(
                std::chrono::duration_cast<platform::Duration>(CaptureResultHandler::videoStepFinishWait),
                [uploads = shared_from_this()] { uploads->giveUpFinishing(); });
        }
    }

private:
    void leave(std::multiset<std::int64_t>& waiting, std::int64_t step, bool countedUnsent) {
        std::vector<platform::Task> due;
        {
            std::lock_guard lock(mutex);
            auto found = waiting.find(step);
            if (found == waiting.end()) {
                return;
            }
            waiting.erase(found);
            if (countedUnsent) {
                UnsentSteps::shared().remove();
            }
            takeDueLocked(due);
        }
        tellChanged();
        runDue(due);
    }
    void giveUpFinishing() {
        std::vector<std::int64_t> missing;
        std::vector<platform::Task> due;
        {
            std::lock_guard lock(mutex);
            missing.assign(finishing.begin(), finishing.end());
            finishing.clear();
            givenUpFinishing.insert(missing.begin(), missing.end());
            for (auto step : missing) {
                // Counted in the stop's outcome instead.
                leaveVideoNumberedLocked(step);
            }
            givenUp += static_cast<int>(missing.size());
            takeDueLocked(due);
        }
        if (!missing.empty()) {
            reportError(VideoStepNotHandedOver(missing));
        }
        tellChanged();
        runDue(due);
    }
    void leaveVideoNumberedLocked(std::int64_t step) {
        if (videoNumbered.erase(step) > 0) {
            UnsentSteps::shared().remove();
        }
    }
    void takeDueLocked(std::vector<platform::Task>& due) {
        if (running == 0 && finishing.empty() && numbered.empty() && !afterSteps.empty()) {
            stopped = true;
            due.swap(afterSteps);
        }
    }
    static void runDue(std::vector<platform::Task>& due) {
        for (auto& task : due) {
            platform::Dispatch::pool().async(std::move(task));
        }
    }
};

MainCaptureResultHandler::MainCaptureResultHandler(APIClient apiClient, RetryPolicy retry, WaitingStepsLimit waitingLimit)
    : apiClient_(std::move(apiClient)), retry_(std::move(retry)), waitingLimit_(waitingLimit),
      uploads_(std::make_shared<Uploads>()) {
    // The demo's requests meet an outage together (see the class comment).
    if (!retry_.outage) {
        retry_.outage = std::make_shared<RetryOutage>();
    }
}

RetryPolicy MainCaptureResultHandler::stepRetry() const {
    RetryPolicy policy = retry_;
    policy.boundByOutage = false;
    return policy;
}

MainCaptureResultHandler::~MainCaptureResultHandler() {
    // Steps still waiting for a demo that never came leave with the
    // recording, as a stop without a session drops them; video steps not
    // handed over can no longer be.
    UnsentSteps::shared().remove(static_cast<int>(eventQueue_.size()));
    uploads_->dropVideoNumbered();
}

std::string MainCaptureResultHandler::coordinateText(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Plain digits from 1e-4 up to 2^53, exponent form outside, as a
    // double's standard description writes it.
    double magnitude = std::fabs(value);
    bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    char buffer[64];
    auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                        : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (plain && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

void MainCaptureResultHandler::imageStepNumbered(std::int64_t step) {
    platform::assertMain();
    uploads_->numberedBegan(step);
}

void MainCaptureResultHandler::imageStepDropped(std::int64_t step, StepDrop drop) {
    // Counted before the step lets the stop go, so the stop's outcome has it.
    if (drop == StepDrop::notSent) {
        ++uploads_->givenUp;
    }
    uploads_->numberedEnded(step);
}

void MainCaptureResultHandler::handleImageStep(const ImageStepItem& item, const std::optional<DemoSession>& session,
                                               bool applyZoom) {
    platform::assertMain();
    if (session) {
        startImageTask(item, *session, applyZoom);
    } else if (!queueDiscarded_) {
        enqueue(QueueItem::image(item));
    } else {
        handedOverAfterDrop();
    }
    // Counted as an upload (or queued) first, so a stop waiting for it never
    // finds a gap between the two.
    uploads_->numberedEnded(item.eventStep);
}

void MainCaptureResultHandler::handleVideoStep(const VideoStepItem& item, const std::optional<DemoSession>& session) {
    platform::assertMain();
    if (session) {
        startVideoTask(item, *session);
    } else if (!queueDiscarded_) {
        enqueue(QueueItem::video(item));
    } else if (!uploads_->takeGivenUp(item.eventStep)) {
        handedOverAfterDrop();
    }
    // As for an image step.
    uploads_->finishEnded(item.eventStep);
}

void MainCaptureResultHandler::videoStepNumbered(std::int64_t step) {
    platform::assertMain();
    uploads_->videoNumberedBegan(step);
}

void MainCaptureResultHandler::videoStepFinishing(std::int64_t step) { uploads_->finishBegan(step); }

void MainCaptureResultHandler::videoStepNotFinished(std::int64_t step) {
    // The step's number is not reused: the stop still counts it, and counts
    // it as not sent.
    uploads_->finishFailed(step);
}

const std::vector<QueueItem>& MainCaptureResultHandler::eventQueue() {
    platform::assertMain();
    return eventQueue_;
}

void MainCaptureResultHandler::enqueue(QueueItem item) {
    UnsentSteps::shared().add();
    queuedBytes_ += item.bytesInMemory();
    eventQueue_.push_back(std::move(item));
    uploads_->tellChanged();
    // The newest step always stays: it is the one the user just took.
    while (eventQueue_.size() > 1 &&
           (eventQueue_.size() > waitingLimit_.steps || queuedBytes_ > waitingLimit_.bytes)) {
        auto dropped = dequeueFront();
        ++uploads_->givenUp;
        reportError(WaitingStepDropped(dropped.eventStep(), waitingLimit_));
    }
}

QueueItem MainCaptureResultHandler::dequeueFront() {
    QueueItem front = std::move(eventQueue_.front());
    eventQueue_.erase(eventQueue_.begin());
    queuedBytes_ -= front.bytesInMemory();
    UnsentSteps::shared().remove();
    return front;
}

void MainCaptureResultHandler::dropQueue() {
    UnsentSteps::shared().remove(static_cast<int>(eventQueue_.size()));
    eventQueue_.clear();
    queuedBytes_ = 0;
    queueDiscarded_ = true;
    uploads_->tellChanged();
}

void MainCaptureResultHandler::handedOverAfterDrop() {
    // Counted before the step lets a waiting give-up go, so its count has it.
    if (discardCountsNotSent_) {
        ++uploads_->givenUp;
    }
}

void MainCaptureResultHandler::discardQueue() {
    platform::assertMain();
    dropQueue();
    uploads_->dropVideoNumbered();
}

void MainCaptureResultHandler::giveUpWithoutSession(std::function<void(StopResult result)> done) {
    platform::assertMain();
    uploads_->givenUp += static_cast<int>(eventQueue_.size());
    discardCountsNotSent_ = true;
    dropQueue();
    // Steps still being made or finished are dropped as they come.
    uploads_->whenStepsDone([uploads = uploads_, done = std::move(done)] {
        if (done) {
            done(StopResult{false, uploads->givenUp.load()});
        }
    });
}

int MainCaptureResultHandler::stepsToGo() {
    platform::assertMain();
    return static_cast<int>(eventQueue_.size()) + uploads_->onTheirWay();
}

void MainCaptureResultHandler::setStepsToGoChanged(std::function<void()> changed) {
    platform::assertMain();
    uploads_->setChanged(std::move(changed));
}

void MainCaptureResultHandler::flushQueue(const DemoSession& session, bool applyZoom) {
    platform::assertMain();
    auto waiting = std::exchange(eventQueue_, {});
    queuedBytes_ = 0;
    for (auto& item : waiting) {
        if (const auto* image = item.imagePayload()) {
            startImageTask(*image, session, applyZoom);
        } else if (const auto* video = item.videoPayload()) {
            startVideoTask(*video, session);
        }
    }
    // Counted by their uploads now.
    UnsentSteps::shared().remove(static_cast<int>(waiting.size()));
    uploads_->tellChanged();
}

void MainCaptureResultHandler::startImageTask(ImageStepItem item, DemoSession session, bool applyZoom) {
    // The task owns what it needs: a step handed over just before a stop
    // still reaches the service after the recording is released. Only a
    // cancel drops it. The step is its PNG bytes already, so a step that
    // waits to be tried again costs its PNG and no more.
    if (!uploads_->begin()) {
        uploads_->lateStep(item.eventStep);
        return;
    }
    auto uploads = uploads_;
    auto mouseX = coordinateText(item.clickPosition.x);
    auto mouseY = coordinateText(item.clickPosition.y);
    RequestRetry::start(
        [apiClient = apiClient_, item = std::move(item), session = std::move(session), applyZoom, mouseX, mouseY] {
            apiClient.imageStep(item.file, session.demoId, session.userId, session.workspaceId, item.eventStep,
                                applyZoom, mouseX, mouseY, item.width, item.height, item.clickElementType,
                                item.clickElementValue);
        },
        [uploads](RequestRetry::Outcome outcome, std::exception_ptr failure) {
            RequestRetry::reportFailure(outcome, failure);
            uploads->end(outcome);
        },
        [uploads] { return uploads->abandoned.load(); }, stepRetry());
}

void MainCaptureResultHandler::startVideoTask(VideoStepItem item, DemoSession session) {
    // The task owns what it sends: a video step finished after the recording
    // ended still reaches the service. Its bytes stay where they are (often
    // the open step file) while it waits to be tried again.
    if (uploads_->takeGivenUp(item.eventStep)) {
        return;
    }
    if (!uploads_->begin()) {
        uploads_->lateStep(item.eventStep);
        return;
    }
    auto uploads = uploads_;
    RequestRetry::start(
        [apiClient = apiClient_, item = std::move(item), session = std::move(session)] {
            apiClient.videoStep(item.data, session.demoId, session.userId, session.workspaceId, item.eventStep,
                                item.width, item.height);
        },
        [uploads](RequestRetry::Outcome outcome, std::exception_ptr failure) {
            RequestRetry::reportFailure(outcome, failure);
            uploads->end(outcome);
        },
        [uploads] { return uploads->abandoned.load(); }, stepRetry());
}

void MainCaptureResultHandler::stopSession(const std::string& demoId, const std::string& workspaceId,
                                           std::int64_t stepNumber, std::function<void(StopResult result)> done) {
    // Sent behind the steps before it, including a screenshot step still
    // being made and a video step whose file is still being finished, so the
    // service never closes a demo whose steps are still on their way.
    uploads_->whenStepsDone([apiClient = apiClient_, retry = retry_, uploads = uploads_, demoId, workspaceId,
                             stepNumber, done = std::move(done)] {
        auto answeredOk = std::make_shared<bool>(false);
        RequestRetry::start(
            [apiClient, demoId, workspaceId, stepNumber, answeredOk] {
                *answeredOk = apiClient.stopRecording(demoId, workspaceId, stepNumber);
            },
            [done, answeredOk, uploads](RequestRetry::Outcome outcome, std::exception_ptr failure) {
                RequestRetry::reportFailure(outcome, failure);
                if (done) {
                    done(StopResult{outcome == RequestRetry::Outcome::done && *answeredOk, uploads->givenUp.load()});
                }
            },
            {}, retry);
    });
}

void MainCaptureResultHandler::cancelSession(const std::string& demoId, const std::string& workspaceId) {
    // The demo is discarded: steps still waiting for a try are dropped.
    uploads_->abandoned = true;
    uploads_->dropVideoNumbered();
    RequestRetry::start(
        [apiClient = apiClient_, demoId, workspaceId] { apiClient.cancelRecording(demoId, workspaceId); },
        [](RequestRetry::Outcome outcome, std::exception_ptr failure) {
            RequestRetry::reportFailure(outcome, failure);
        },
        {}, retry_);
}
