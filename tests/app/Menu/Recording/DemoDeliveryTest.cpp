#include "Menu/Recording/DemoDelivery.h"

#include "Services/CaptureScreen/CaptureScreenHandler/MainCaptureResultHandler.h"
#include "Services/CaptureScreen/CaptureScreenHandler/UnsentSteps.h"
#include "platform/Clock/FakeClock.h"
#include "platform/Imaging/PngEncoder.h"
#include "support/ScopedHttpTransport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;
using Answer = platform::FakeHttpTransport::Answer;
using Kind = platform::HttpTransportError::Kind;

namespace {

// A task pool on a fake clock: delayed work (the waits between tries) runs
// when the clock reaches it, and the clock moves to it then.
class TimedPool : public platform::Executor {
public:
    TimedPool(platform::FakeClock& clock, platform::FakeMainQueue& main) : clock_(clock), main_(main) {}

    void async(platform::Task task) override { inner_.async(std::move(task)); }
    void asyncAfter(platform::Duration delay, platform::Task task) override {
        std::lock_guard lock(mutex_);
        delayed_.emplace(clock_.now() + delay, std::move(task));
    }
    bool isCurrent() const override { return inner_.isCurrent(); }

    // Runs everything due up to `until`, moving the clock along.
    void runUntil(platform::Clock::SteadyTime until) {
        for (;;) {
            while (inner_.runUntilIdle() + main_.runUntilIdle() > 0) {
            }
            std::lock_guard lock(mutex_);
            if (delayed_.empty() || delayed_.begin()->first > until) {
                break;
            }
            auto next = delayed_.begin();
            clock_.advance(next->first - clock_.now());
            inner_.async(std::move(next->second));
            delayed_.erase(next);
        }
        if (clock_.now() < until) {
            clock_.advance(until - clock_.now());
        }
    }

private:
    platform::FakeClock& clock_;
    platform::FakeMainQueue& main_;
    platform::FakeExecutor inner_;
    std::mutex mutex_;
    std::multimap<platform::Clock::SteadyTime, platform::Task> delayed_;
};

ImageStepItem imageStep(std::int64_t step) {
    platform::Image image(8, 6);
    image.fill(0xff336699);
    platform::ShareableDisplay display{.displayID = 1, .width = 640, .height = 480, .frame = {0, 0, 640, 480}};
    return ImageStepItem{platform::encodePng(image), 8, 6, {1, 2}, "Button", "Save", step,
                         CaptureType::display(Display(display, {}))};
}

class DemoDeliveryTest : public ::testing::Test {
protected:
    DemoDeliveryTest() : bundle_(nlohmann::json{{"API_URL", "api.test"}}) {
        previous_ = platform::Dispatch::install({main_, pool_});
    }
    // A new recording's demo: its own handler and session.
    void newDemo() {
        RetryPolicy retry;
        retry.clock = &clock_;
        handler_ = std::make_shared<MainCaptureResultHandler>(APIClient(), retry);
        session_ = std::make_shared<DemoDelivery::Session>(platform::WrittenOn::mainThread);
        delivery_ = DemoDelivery::make(handler_, session_);
    }
    ~DemoDeliveryTest() override { platform::Dispatch::install(previous_); }

    void runFor(std::chrono::seconds span) { pool_->runUntil(clock_.now() + span); }
    std::chrono::seconds since(platform::Clock::SteadyTime then) const {
        return std::chrono::duration_cast<std::chrono::seconds>(clock_.now() - then);
    }

    platform::FakeClock clock_;
    std::shared_ptr<platform::FakeMainQueue> main_ = std::make_shared<platform::FakeMainQueue>();
    std::shared_ptr<TimedPool> pool_ = std::make_shared<TimedPool>(clock_, *main_);
    testing_support::ScopedDefaults defaults_;
    testing_support::ScopedBundle bundle_;
    testing_support::ScopedHttpTransport http_;
    testing_support::ScopedRecordingReporter reporter_;
    std::shared_ptr<DemoDelivery::Session> session_;
    std::shared_ptr<MainCaptureResultHandler> handler_;
    std::shared_ptr<DemoDelivery> delivery_;
    platform::Dispatch::Queues previous_;
    // For a stop whose words are not what the test checks.
    const DemoDelivery::AfterStop quietAfterStop_{.sending = [](std::optional<int>) {},
                                                  .notice = [](const std::string&, int) {},
                                                  .finished = [](const std::string&) {}};
};

// A stop made while the service cannot be reached: the home screen says the
// demo is being sent from the stop on, and gives up about two minutes after
// the service stopped answering the demo's requests, never two minutes after
// its steps gave up; nothing more goes out for the demo after that.
TEST_F(DemoDeliveryTest, AStopDuringAnOutageShowsTheSendingLineAndGivesUpWithinTwoMinutesOfTheOutage) {
    struct Case {
        const char* name;
        bool stepFailingBeforeTheStop;
        int stepsToGoAtTheStop;
        int notSent;
        const char* notice;
    };
    for (const auto& c : std::vector<Case>{{"a step failing since 30 s before the stop", true, 1, 1, "home.notice.demo.not.finished.steps"},
                                           {"the outage begins with the stop", false, 0, 0, "home.notice.demo.not.finished"}}) {
        SCOPED_TRACE(c.name);
        newDemo();
        http_->clear();
        http_->answer("/extension/start", Answer::json(201, R"({"data":{"demo":{"id":"demo-1"}}})"));
        int unsentBefore = UnsentSteps::shared().count();
        delivery_->start("Mac Desktop", "user-1", "ws-1", false, [] {});
        runFor(0s);
        ASSERT_TRUE(session_->get()) << "the demo exists before the outage";
        for (std::string path : {"/extension/image", "/extension/stop"}) {
            http_->answer(path, Answer::error(Kind::cannotConnect));
        }
        auto outageBegan = clock_.now();
        if (c.stepFailingBeforeTheStop) {
            handler_->handleImageStep(imageStep(1), session_->get(), false);
            runFor(30s);
        }

        std::vector<std::optional<int>> sending;
        std::optional<std::chrono::seconds> gaveUpAfterTheOutageBegan;
        std::vector<std::pair<std::string, int>> notices;
        std::size_t requestsAtTheNotice = 0;
        delivery_->stop(c.stepFailingBeforeTheStop ? 1 : 0,
                        DemoDelivery::AfterStop{
                            .sending = [&](std::optional<int> stepsToGo) { sending.push_back(stepsToGo); },
                            .notice =
                                [&](const std::string& key, int count) {
                                    notices.push_back({key, count});
                                    gaveUpAfterTheOutageBegan = since(outageBegan);
                                    requestsAtTheNotice = http_->requests().size();
                                },
                            .finished = [](const std::string&) { ADD_FAILURE() << "no page without an answer"; },
                        });
        ASSERT_FALSE(sending.empty());
        EXPECT_EQ(sending.front(), c.stepsToGoAtTheStop) << "the sending line shows at the stop";
        runFor(10min);

        ASSERT_TRUE(gaveUpAfterTheOutageBegan);
        EXPECT_LE(*gaveUpAfterTheOutageBegan, 120s);
        EXPECT_GE(*gaveUpAfterTheOutageBegan, 100s);
        EXPECT_EQ(notices, (std::vector<std::pair<std::string, int>>{{c.notice, c.notSent}}));
        EXPECT_EQ(sending.back(), std::nullopt) << "the sending line goes with the notice";
        EXPECT_EQ(http_->requests().size(), requestsAtTheNotice) << "nothing more is sent for the demo";
        EXPECT_GE(http_->requests("/extension/stop").size(), 1u);
        EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore);
    }
}

// A step taken late in a long outage gets its own two minutes: the service
// coming back 30 s after it, more than two minutes into the outage, still
// gets it. Only the step whose two minutes ran out is counted as not sent.
TEST_F(DemoDeliveryTest, AStepTakenLateInALongOutageStillGoesOutWhenTheServiceComesBack) {
    newDemo();
    http_->answer("/extension/start", Answer::json(201, R"({"data":{"demo":{"id":"demo-1"}}})"));
    delivery_->start("Mac Desktop", "user-1", "ws-1", false, [] {});
    runFor(0s);
    ASSERT_TRUE(session_->get());
    http_->answer("/extension/image", Answer::error(Kind::cannotConnect));
    handler_->handleImageStep(imageStep(1), session_->get(), false);
    runFor(100s);
    handler_->handleImageStep(imageStep(2), session_->get(), false);
    runFor(30s);

    http_->answer("/extension/image", Answer::json(200, "{}"));
    http_->answer("/extension/stop", Answer::json(200, "{}"));
    const auto beforeTheReturn = http_->requests("/extension/image").size();
    std::vector<std::pair<std::string, int>> notices;
    bool finished = false;
    delivery_->stop(2, DemoDelivery::AfterStop{
                           .sending = [](std::optional<int>) {},
                           .notice = [&](const std::string& key, int count) { notices.push_back({key, count}); },
                           .finished = [&](const std::string&) { finished = true; },
                       });
    runFor(5min);

    auto images = http_->requests("/extension/image");
    ASSERT_EQ(images.size(), beforeTheReturn + 1) << "the second step goes out once more, and only it";
    EXPECT_NE(images.back().body.find("demo-1"), std::string::npos);
    EXPECT_TRUE(finished);
    EXPECT_EQ(notices, (std::vector<std::pair<std::string, int>>{{"home.notice.steps.not.sent", 1}}));
}

// While the app waits to quit until every demo is through, the home
// screen's notice of a demo given up goes with the quit unseen: what it gave
// up (its steps, and its stop when the service never answered it) is kept for
// the count at quit. Otherwise the notice says it and nothing is kept.
TEST_F(DemoDeliveryTest, WhatADemoGivesUpWhileTheAppWaitsToQuitIsCountedAtQuit) {
    struct Case {
        const char* name;
        bool waitingToQuit;
        bool stopAnswered;
        int keptSteps;
        int keptStops;
    };
    const std::vector<Case> cases{
        {"waiting to quit, the stop given up in an outage", true, false, 1, 1},
        {"waiting to quit, the stop answered, a step given up", true, true, 1, 0},
        {"not waiting to quit", false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        newDemo();
        http_->clear();
        UnsentSteps::shared().keepGivenUp(c.waitingToQuit);
        http_->answer("/extension/start", Answer::json(201, R"({"data":{"demo":{"id":"demo-1"}}})"));
        http_->answer("/extension/image", Answer::error(Kind::cannotConnect));
        http_->answer("/extension/stop", c.stopAnswered ? Answer::json(200, "{}") : Answer::error(Kind::cannotConnect));
        delivery_->start("Mac Desktop", "user-1", "ws-1", false, [] {});
        runFor(0s);
        ASSERT_TRUE(session_->get());
        handler_->handleImageStep(imageStep(1), session_->get(), false);
        delivery_->stop(1, quietAfterStop_);
        runFor(10min);

        auto& unsent = UnsentSteps::shared();
        EXPECT_EQ(unsent.stepsAtQuit() - unsent.count(), c.keptSteps);
        EXPECT_EQ(unsent.stopsAtQuit() - unsent.stopsNotSent(), c.keptStops);
        UnsentSteps::shared().keepGivenUp(false);
    }
}

// A demo left open on the service is said at quit: its stop counts as not
// sent from the demo's creation until the service has answered the stop or
// its tries have given up, or the demo is discarded. A demo the service never
// created has no stop to send.
TEST_F(DemoDeliveryTest, ADemosStopCountsAsNotSentFromTheDemosCreationUntilItIsThroughOrGivenUp) {
    enum class End { answered, givenUpInAnOutage, cancelled, neverCreated };
    struct Case {
        const char* name;
        End end;
    };
    const std::vector<Case> cases{{"the stop is answered", End::answered},
                                  {"the stop is given up in an outage", End::givenUpInAnOutage},
                                  {"the demo is discarded", End::cancelled},
                                  {"the demo is never created", End::neverCreated}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        newDemo();
        http_->clear();
        const int before = UnsentSteps::shared().stopsNotSent();
        http_->answer("/extension/start", c.end == End::neverCreated
                                              ? Answer::error(Kind::cannotConnect)
                                              : Answer::json(201, R"({"data":{"demo":{"id":"demo-1"}}})"));
        http_->answer("/extension/stop", c.end == End::answered ? Answer::json(200, "{}")
                                                                : Answer::error(Kind::cannotConnect));
        delivery_->start("Mac Desktop", "user-1", "ws-1", false, [] {});
        runFor(0s);
        if (c.end == End::neverCreated) {
            EXPECT_EQ(UnsentSteps::shared().stopsNotSent(), before) << "no demo yet";
            runFor(10min);
            ASSERT_FALSE(session_->get());
        } else {
            ASSERT_TRUE(session_->get());
        }
        const int whileOpen = before + (c.end == End::neverCreated ? 0 : 1);
        EXPECT_EQ(UnsentSteps::shared().stopsNotSent(), whileOpen);
        if (c.end == End::cancelled) {
            delivery_->cancel();
        } else {
            delivery_->stop(0, quietAfterStop_);
            if (c.end == End::givenUpInAnOutage) {
                runFor(30s);
                EXPECT_EQ(UnsentSteps::shared().stopsNotSent(), whileOpen) << "the stop is still tried";
            }
        }
        runFor(10min);
        EXPECT_EQ(UnsentSteps::shared().stopsNotSent(), before);
        delivery_.reset();
        EXPECT_EQ(UnsentSteps::shared().stopsNotSent(), before);
    }
}

} // namespace
