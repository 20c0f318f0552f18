#include "Services/CaptureScreen/CaptureScreenHandler/MainCaptureResultHandler.h"

#include "Logging/Logger.h"
#include "Services/CaptureScreen/CaptureScreenHandler/UnsentSteps.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Imaging/PngEncoder.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <set>
#include <stdexcept>

namespace {

// PNG bytes of the step's image, or nothing when it cannot be encoded.
std::optional<platform::Data> pngData(const platform::Image& image) {
    if (image.isNull()) {
        return std::nullopt;
    }
    try {
        return platform::encodePng(image);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A video step given up by the stop: its file was still being finished when
// the stop could wait no longer.
class VideoStepNotHandedOver : public std::runtime_error {
public:
    explicit VideoStepNotHandedOver(const std::vector<std::int64_t>& steps)
        : std::runtime_error(describe(steps)) {}

private:
    static std::string describe(const std::vector<std::int64_t>& steps) {
        std::string numbers;
        for (auto step : steps) {
            numbers += (numbers.empty() ? "" : ", ") + std::to_string(step);
        }
        return (steps.size() == 1 ? "video step " : "video steps ") + numbers + " not finished within " +
               std::to_string(CaptureResultHandler::videoStepFinishWait.count()) +
               " s; the demo was stopped without " + (steps.size() == 1 ? "it" : "them");
    }
};

} // namespace

struct MainCaptureResultHandler::Uploads : std::enable_shared_from_this<Uploads> {
    std::mutex mutex;
    int running = 0;
    // Video steps being finished by the capture engine, by number.
    std::multiset<std::int64_t> finishing;
    std::vector<platform::Task> afterSteps;
    std::atomic<bool> abandoned{false};
    std::atomic<int> givenUp{0};

    // At hand-over.
    void begin() {
        platform::assertMain();
        std::lock_guard lock(mutex);
        ++running;
        UnsentSteps::shared().add();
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
        runDue(due);
    }
    // Any thread.
    void finishBegan(std::int64_t step) {
        std::lock_guard lock(mutex);
        finishing.insert(step);
    }
    // Any thread: the step was handed over (its upload, if any, has begun)
    // or will not come. A step not waited for (any more) changes nothing.
    void finishEnded(std::int64_t step) {
        std::vector<platform::Task> due;
        {
            std::lock_guard lock(mutex);
            auto found = finishing.find(step);
            if (found == finishing.end()) {
                return;
            }
            finishing.erase(found);
            takeDueLocked(due);
        }
        runDue(due);
    }
    // Runs `task` on the pool once no step is on its way or being finished.
    // A wait for a step being finished is bounded: after
    // videoStepFinishWait the missing steps are given up.
    void whenStepsDone(platform::Task task) {
        bool waitsForFinishes = false;
        {
            std::lock_guard lock(mutex);
            if (running > 0 || !finishing.empty()) {
                afterSteps.push_back(std::move(task));
                waitsForFinishes = !finishing.empty();
                task = nullptr;
            }
        }
        if (task) {
            platform::Dispatch::pool().async(std::move(task));
            return;
        }
        if (waitsForFinishes) {
            // On the main queue's clock: it only posts work, never waits.
            platform::Dispatch::main().asyncAfter(
                std::chrono::duration_cast<platform::Duration>(CaptureResultHandler::videoStepFinishWait),
                [uploads = shared_from_this()] { uploads->giveUpFinishing(); });
        }
    }

private:
    void giveUpFinishing() {
        std::vector<std::int64_t> missing;
        std::vector<platform::Task> due;
        {
            std::lock_guard lock(mutex);
            missing.assign(finishing.begin(), finishing.end());
            finishing.clear();
            givenUp += static_cast<int>(missing.size());
            takeDueLocked(due);
        }
        if (!missing.empty()) {
            reportError(VideoStepNotHandedOver(missing));
        }
        runDue(due);
    }
    void takeDueLocked(std::vector<platform::Task>& due) {
        if (running == 0 && finishing.empty()) {
            due.swap(afterSteps);
        }
    }
    static void runDue(std::vector<platform::Task>& due) {
        for (auto& task : due) {
            platform::Dispatch::pool().async(std::move(task));
        }
    }
};

MainCaptureResultHandler::MainCaptureResultHandler(APIClient apiClient, RetryPolicy retry)
    : apiClient_(std::move(apiClient)), retry_(retry), uploads_(std::make_shared<Uploads>()) {}

MainCaptureResultHandler::~MainCaptureResultHandler() = default;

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

void MainCaptureResultHandler::handleImageStep(const ImageStepItem& item, const std::optional<DemoSession>& session,
                                               bool applyZoom) {
    platform::assertMain();
    if (session) {
        startImageTask(item, *session, applyZoom);
    } else {
        eventQueue_.push_back(QueueItem::image(item));
    }
}

void MainCaptureResultHandler::handleVideoStep(const VideoStepItem& item, const std::optional<DemoSession>& session) {
    platform::assertMain();
    if (session) {
        startVideoTask(item, *session);
    } else {
        eventQueue_.push_back(QueueItem::video(item));
    }
    // Counted as an upload (or queued) first, so a stop waiting for it never
    // finds a gap between the two.
    uploads_->finishEnded(item.eventStep);
}

void MainCaptureResultHandler::videoStepFinishing(std::int64_t step) { uploads_->finishBegan(step); }

void MainCaptureResultHandler::videoStepNotFinished(std::int64_t step) {
    // The step's number is not reused: the stop still counts it.
    uploads_->finishEnded(step);
}

std::vector<QueueItem>& MainCaptureResultHandler::eventQueue() {
    platform::assertMain();
    return eventQueue_;
}

void MainCaptureResultHandler::flushQueue(const DemoSession& session, bool applyZoom) {
    platform::assertMain();
    auto waiting = std::move(eventQueue_);
    eventQueue_.clear();
    for (auto& item : waiting) {
        if (const auto* image = item.imagePayload()) {
            startImageTask(*image, session, applyZoom);
        } else if (const auto* video = item.videoPayload()) {
            startVideoTask(*video, session);
        }
    }
}

void MainCaptureResultHandler::startImageTask(ImageStepItem item, DemoSession session, bool applyZoom) {
    // The task owns what it needs: a step handed over just before a stop
    // still reaches the service after the recording is released. Only a
    // cancel drops it.
    uploads_->begin();
    platform::Dispatch::pool().async([apiClient = apiClient_, retry = retry_, uploads = uploads_,
                                      item = std::move(item), session = std::move(session), applyZoom]() mutable {
        if (uploads->abandoned) {
            uploads->end();
            return;
        }
        auto png = pngData(item.file);
        if (!png) {
            uploads->end();
            return;
        }
        // From here on the step is its PNG bytes: the decoded image is let go
        // before the first try, so a step that waits to be tried again costs
        // its PNG and no more.
        auto width = item.file.width();
        auto height = item.file.height();
        item.file = platform::Image();
        platform::SharedData bytes(std::move(*png));
        auto mouseX = coordinateText(item.clickPosition.x);
        auto mouseY = coordinateText(item.clickPosition.y);
        RequestRetry::start(
            [apiClient, bytes, session, item, applyZoom, mouseX, mouseY, width, height] {
                apiClient.imageStep(bytes, session.demoId, session.userId, session.workspaceId, item.eventStep,
                                    applyZoom, mouseX, mouseY, width, height, item.clickElementType,
                                    item.clickElementValue);
            },
            [uploads](RequestRetry::Outcome outcome, std::exception_ptr failure) {
                RequestRetry::reportFailure(outcome, failure);
                uploads->end(outcome);
            },
            [uploads] { return uploads->abandoned.load(); }, retry);
    });
}

void MainCaptureResultHandler::startVideoTask(VideoStepItem item, DemoSession session) {
    // The task owns what it sends: a video step finished after the recording
    // ended still reaches the service. Its bytes stay where they are (often
    // the open step file) while it waits to be tried again.
    uploads_->begin();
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
        [uploads] { return uploads->abandoned.load(); }, retry_);
}

void MainCaptureResultHandler::stopSession(const std::string& demoId, const std::string& workspaceId,
                                           std::int64_t stepNumber, std::function<void(StopResult result)> done) {
    // Sent behind the steps before it, including a video step whose file is
    // still being finished, so the service never closes a demo whose steps
    // are still on their way.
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
    RequestRetry::start(
        [apiClient = apiClient_, demoId, workspaceId] { apiClient.cancelRecording(demoId, workspaceId); },
        [](RequestRetry::Outcome outcome, std::exception_ptr failure) {
            RequestRetry::reportFailure(outcome, failure);
        },
        {}, retry_);
}
