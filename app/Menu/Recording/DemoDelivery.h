#pragma once

#include "Services/CaptureScreen/CaptureScreenHandler/CaptureResultHandler.h"
#include "Services/CaptureScreen/CaptureScreenHandler/DemoSession.h"
#include "Services/CaptureScreen/CaptureScreenHandler/UnsentSteps.h"

#include "platform/Observable/Published.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// One recording's demo on the service, from the request that creates it to
// the end of its stop or cancel. It outlives the recording's model: a stop
// made before the demo exists waits for the start's own tries, then the
// steps that waited go out, then the stop, exactly as when the demo existed
// at the stop. Each recording has its own, over its own step handler, so a
// new recording never mixes its steps with a demo still being sent.
//
// Threads: every operation runs on the main thread; the hooks are called
// there too, possibly after the model is gone.
class DemoDelivery : public std::enable_shared_from_this<DemoDelivery> {
public:
    using Session = platform::Published<std::optional<DemoSession>>;

    // What the user is told from the stop on. None of them may hold the
    // recording's model.
    struct AfterStop {
        // The demo is still being sent, with so many steps to go; nothing:
        // it is through or given up.
        std::function<void(std::optional<int> stepsToGo)> sending;
        // A line for the home screen: a key of the string tables and the
        // steps it speaks of.
        std::function<void(const std::string& key, int count)> notice;
        // The service answered the stop: the demo is finished.
        std::function<void(const std::string& demoId)> finished;
    };

    // `session` is the recording's own: set here when the demo exists, so
    // steps handed over from then on go out at once.
    static std::shared_ptr<DemoDelivery> make(std::shared_ptr<CaptureResultHandler> handler,
                                              std::shared_ptr<Session> session);

    // Asks the service for the demo, tried again while it cannot be reached
    // (RequestRetry). When the demo exists the waiting steps are handed on;
    // `created` then runs unless the recording has ended.
    void start(const std::string& domainName, const std::string& userId, const std::string& workspaceId,
               bool shared, std::function<void()> created);
    // Ends the demo with its final number: at once when the demo exists,
    // after the start when it is still being asked for, and given up (its
    // steps counted as not sent) when it never will exist.
    void stop(std::int64_t stepNumber, AfterStop afterStop);
    // Discards the demo: the service is told when it exists (or once the
    // start's answer comes); waiting steps are dropped without a word. Does
    // nothing once a stop or cancel is on its way, so a recording gone
    // without either calls it too.
    void cancel();

private:
    DemoDelivery(std::shared_ptr<CaptureResultHandler> handler, std::shared_ptr<Session> session)
        : handler_(std::move(handler)), session_(std::move(session)) {}

    enum class Start { notAsked, asking, created, givenUp };
    enum class End { none, stopping, cancelled };

    void startAnswered(const std::string& userId, const std::string& workspaceId,
                       const std::optional<std::string>& demoId);
    void sendStop();
    void giveUp();
    void stopEnded(CaptureResultHandler::StopResult result);
    void givenUpEnded(CaptureResultHandler::StopResult result);
    void tellSending();
    void endSending();

    std::shared_ptr<CaptureResultHandler> handler_;
    std::shared_ptr<Session> session_;
    Start start_ = Start::notAsked;
    End end_ = End::none;
    // Read by the start's tries on the task pool.
    std::atomic<bool> cancelled_{false};
    std::function<void()> created_;
    std::int64_t stepNumber_ = 0;
    AfterStop afterStop_;
    bool sendingEnded_ = false;
    // While the demo exists and its stop has not been answered or given up:
    // a quit then leaves the demo open on the service and says so.
    std::optional<UnsentSteps::StopMark> stopToSend_;
};
