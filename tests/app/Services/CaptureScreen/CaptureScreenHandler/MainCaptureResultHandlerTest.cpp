/*
 * Drives MainCaptureResultHandler against a fake HTTP transport, a fake dispatch whose queued work
 * runs on drain, a scoped configuration bundle and a recording reporter. Each test then checks
 * which requests went out, their multipart or JSON fields, the reports and the shared UnsentSteps
 * count. Steps handed over without a session wait in the handler's queue until flushQueue, while
 * steps with a session are uploaded at once. A stop waits for every earlier step, whether
 * numbered, being finished or waiting for another try, and its result counts the steps not sent.
 * HeldDelays installs itself as the pool executor to hold back the waits between tries, and
 * StreamingTransport replaces the transport to read bodies in fixed-size chunks.
 */
#include "Services/CaptureScreen/CaptureScreenHandler/MainCaptureResultHandler.h"
#include "Services/CaptureScreen/CaptureScreenHandler/UnsentSteps.h"

#include "platform/Imaging/PngEncoder.h"
#include "support/LargeAllocationWatch.h"
#include "support/MultipartReader.h"
#include "support/ScopedHttpTransport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <unordered_set>

using platform::FakeHttpTransport;
using Answer = FakeHttpTransport::Answer;

namespace {

// This is the value of the file extra expected on every report the handler makes; it tells the
// handler's reports apart from any others.
const std::string kHandlerFile = "Services/CaptureScreen/CaptureScreenHandler/MainCaptureResultHandler";

// Any single display serves here; the image steps only need a capture type to carry.
CaptureType someDisplay() {
    platform::ShareableDisplay display{.displayID = 1, .width = 640, .height = 480, .frame = {0, 0, 640, 480}};
    return CaptureType::display(Display(display, {}));
}

// Every picture has the same size and colour whatever the step, so every encoded PNG has the same
// byte length, which the byte-limit case relies on. The default click gives the mouseX and mouseY
// texts checked later.
ImageStepItem imageStep(std::int64_t step, platform::Point click = {512, 100.25}, int width = 8, int height = 6) {
    platform::Image image(width, height);
    image.fill(0xff336699);
    return ImageStepItem{platform::encodePng(image), width, height, click, "Static Text", "Hello", step, someDisplay()};
}

// The video step has a fixed size of 1280 by 720, and its file is the three bytes MP4, which the
// upload checks compare as the file field.
VideoStepItem videoStep(std::int64_t step) { return VideoStepItem{{'M', 'P', '4'}, step, 1280, 720}; }


// Holds the pool's delayed work (the waits between tries) aside until the
// test lets it run, and notes each wait; other work goes to the fake pool.
class HeldDelays : public platform::Executor {
public:
    // Installs the fake main queue with this object as the pool executor, and keeps whatever was
    // installed before so the destructor can put it back.
    explicit HeldDelays(testing_support::ScopedFakeDispatch& dispatch) : dispatch_(dispatch) {
        // The no-op deleters stop the shared pointers from deleting the fake main queue, which the
        // dispatch owns, and this object, which the test owns.
        auto mainQueue = std::shared_ptr<platform::MainQueue>(&dispatch.main(), [](platform::MainQueue*) {});
        auto self = std::shared_ptr<platform::Executor>(this, [](platform::Executor*) {});
        previous_ = platform::Dispatch::install({mainQueue, self});
    }
    ~HeldDelays() override { platform::Dispatch::install(previous_); }

    // Work with no delay goes straight to the fake pool, so drain still runs it.
    void async(platform::Task task) override { dispatch_.pool().async(std::move(task)); }
    // Records the wait in milliseconds and keeps the task without running it. No clock is
    // advanced, so a test sees the whole schedule of waits without waiting.
    void asyncAfter(platform::Duration delay, platform::Task task) override {
        std::lock_guard lock(mutex_);
        waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
        held_.push_back(std::move(task));
    }
    bool isCurrent() const override { return dispatch_.pool().isCurrent(); }

    // Lets the waits pass until no work is left.
    void runAll() {
        // Each round drains the work that is ready, then moves every held task to the pool. A try
        // that fails again adds a new held task, so the loop ends only when a drain leaves nothing
        // held.
        for (;;) {
            dispatch_.drain();
            std::vector<platform::Task> due;
            {
                std::lock_guard lock(mutex_);
                due.swap(held_);
            }
            if (due.empty()) {
                return;
            }
            for (auto& task : due) {
                dispatch_.pool().async(std::move(task));
            }
        }
    }
    std::size_t held() const {
        std::lock_guard lock(mutex_);
        return held_.size();
    }

    // Only asyncAfter writes to waits, under the mutex; tests read it after runAll.
    std::vector<std::chrono::milliseconds> waits;

private:
    testing_support::ScopedFakeDispatch& dispatch_;
    platform::Dispatch::Queues previous_;
    // The mutex is mutable so that the const held() can lock it.
    mutable std::mutex mutex_;
    std::vector<platform::Task> held_;
};

class MainCaptureResultHandlerTest : public ::testing::Test {
protected:
    // The bundle gives the handler its service address; with no API_URL every operation reports
    // and sends nothing, as a later test shows.
    MainCaptureResultHandlerTest() : bundle_(nlohmann::json{{"API_URL", "api.test"}}) { resetService(); }

    // Forgets the requests; every operation answered 200 again.
    void resetService() {
        http_->clear();
        for (std::string path : {"/extension/image", "/extension/video", "/extension/stop", "/extension/cancel"}) {
            http_->answer(path, Answer::json(200, "{}"));
        }
    }
    // Returns the paths of the requests recorded from index from onward, in the order they were
    // sent; a case passes the count it saw beforehand to see only its own requests.
    std::vector<std::string> pathsSince(std::size_t from = 0) {
        std::vector<std::string> result;
        auto requests = http_->requests();
        for (auto i = from; i < requests.size(); ++i) {
            result.push_back(requests[i].path);
        }
        return result;
    }

    // Parses each body sent to path as multipart, using the boundary from that request's
    // Content-Type, into a map from field name to part; an absent header gives an empty type.
    std::vector<std::map<std::string, testing_support::MultipartPart>> forms(const std::string& path) {
        std::vector<std::map<std::string, testing_support::MultipartPart>> result;
        for (const auto& request : http_->requests(path)) {
            result.push_back(testing_support::multipartFields(request.body, request.header("Content-Type").value_or("")));
        }
        return result;
    }

    // Members are built in declaration order, so the fakes, the bundle, the transport and the
    // reporter are installed before handler_ is made, and handler_ is destroyed first.
    testing_support::ScopedFakeDispatch dispatch_;
    testing_support::ScopedBundle bundle_;
    testing_support::ScopedHttpTransport http_;
    testing_support::ScopedRecordingReporter reporter_;
    std::shared_ptr<MainCaptureResultHandler> handler_ = std::make_shared<MainCaptureResultHandler>();
    // The session's user, demo and workspace ids are the form values the upload checks expect.
    DemoSession session_{"user-1", "demo-1", "ws-1"};
};

TEST_F(MainCaptureResultHandlerTest, StepsBeforeTheSessionWaitAndGoOutWithTheFlushesSessionAndZoom) {
    // With no session yet, the steps are queued in order (image, video, image), and nothing is
    // sent even after a drain.
    handler_->handleImageStep(imageStep(1), std::nullopt, /*applyZoom=*/false);
    handler_->handleVideoStep(videoStep(2), std::nullopt);
    handler_->handleImageStep(imageStep(3, {0, 7}), std::nullopt, false);
    dispatch_.drain();
    EXPECT_TRUE(http_->requests().empty());
    ASSERT_EQ(handler_->eventQueue().size(), 3u);
    EXPECT_EQ(handler_->eventQueue()[1].videoPayload()->eventStep, 2);

    // The flush sends every queued step with the session's ids and with the zoom given here, true,
    // not the false each image step was handed over with. The queue is already empty before the
    // uploads run.
    handler_->flushQueue(session_, /*applyZoom=*/true);
    EXPECT_TRUE(handler_->eventQueue().empty());
    dispatch_.drain();

    auto images = forms("/extension/image");
    ASSERT_EQ(images.size(), 2u);
    for (auto& form : images) {
        EXPECT_EQ(form["demoId"].body, "demo-1");
        EXPECT_EQ(form["userId"].body, "user-1");
        EXPECT_EQ(form["workspaceId"].body, "ws-1");
        EXPECT_EQ(form["applyZoom"].body, "true");
        EXPECT_EQ(form["width"].body, "8");
        EXPECT_EQ(form["height"].body, "6");
        EXPECT_EQ(form["elementContent"].body, "Static Text");
        EXPECT_EQ(form["elementHTML"].body, "Hello");
        // A PNG file begins with one byte followed by the letters PNG, so bytes 1 to 3 show that
        // the picture went out PNG-encoded.
        EXPECT_EQ(form["file"].body.substr(1, 3), "PNG");
    }
    EXPECT_EQ(images[0]["stepNumber"].body, "1");
    // coordinateText writes the whole number 512 with .0 and keeps 100.25 as it is; step 3 was
    // clicked at 0, 7.
    EXPECT_EQ(images[0]["mouseX"].body, "512.0");
    EXPECT_EQ(images[0]["mouseY"].body, "100.25");
    EXPECT_EQ(images[1]["stepNumber"].body, "3");
    EXPECT_EQ(images[1]["mouseX"].body, "0.0");

    auto videos = forms("/extension/video");
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos[0]["stepNumber"].body, "2");
    EXPECT_EQ(videos[0]["innerWidth"].body, "1280");
    EXPECT_EQ(videos[0]["innerHeight"].body, "720");
    EXPECT_EQ(videos[0]["demoId"].body, "demo-1");
    EXPECT_EQ(videos[0]["file"].body, "MP4");
    EXPECT_TRUE(reporter_.reporter().reports().empty());
}

TEST_F(MainCaptureResultHandlerTest, StepsWithASessionGoOutAtOnceWithTheirOwnZoom) {
    // With a session, each step goes out at once with the zoom it was handed over with, here
    // false, and nothing is queued.
    handler_->handleImageStep(imageStep(4), session_, /*applyZoom=*/false);
    handler_->handleVideoStep(videoStep(5), session_);
    EXPECT_TRUE(handler_->eventQueue().empty());
    handler_->flushQueue(session_, true);  // an empty flush starts nothing
    dispatch_.drain();
    auto images = forms("/extension/image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]["applyZoom"].body, "false");
    EXPECT_EQ(http_->requests("/extension/video").size(), 1u);
    EXPECT_EQ(http_->requests().size(), 2u);
}

TEST_F(MainCaptureResultHandlerTest, AnErrorStatusIsPrintedNotRetriedAndTheNextStepStillGoes) {
    // A 500 is an answer from the server, so it is neither tried again nor reported, and the next
    // step still goes out.
    http_->enqueue("/extension/image", Answer::json(500, R"({"error":"busy"})"));
    handler_->handleImageStep(imageStep(1), session_, false);
    dispatch_.drain();
    handler_->handleImageStep(imageStep(2), session_, false);
    dispatch_.drain();
    auto images = forms("/extension/image");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[1]["stepNumber"].body, "2");
    EXPECT_TRUE(reporter_.reporter().reports().empty());
}

TEST_F(MainCaptureResultHandlerTest, OnlyFailuresWithoutAnAnswerAreTriedAgain) {
    using Kind = platform::HttpTransportError::Kind;
    struct Case {
        const char* name;
        Answer first;
        bool triedAgain;
        bool reported;
    };
    // Transport failures where no answer came back are tried again. A status answer of any kind is
    // not, and an answer that is too large or cannot be read is not tried again but is reported
    // once.
    std::vector<Case> cases{
        {"connection refused", Answer::error(Kind::cannotConnect), true, false},
        {"connection reset", Answer::error(Kind::badResponse), true, false},
        {"time-out", Answer::error(Kind::timedOut), true, false},
        {"TLS failure", Answer::error(Kind::untrustedServer), true, false},
        {"500", Answer::json(500, R"({"error":"busy"})"), false, false},
        {"404", Answer::json(404, R"({"error":"no such demo"})"), false, false},
        {"answer too large", Answer::error(Kind::answerTooLarge), false, true},
        {"body that cannot be read", Answer::error(Kind::bodyFailed), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case records its reports on its own, so counts from earlier cases do not add up.
        testing_support::ScopedRecordingReporter reporter;
        http_->clear();
        // The enqueued answer is used first and any later try gets the standing 200, so a step
        // tried again shows as exactly two requests.
        http_->answer("/extension/image", Answer::json(200, "{}"));
        http_->enqueue("/extension/image", c.first);
        handler_->handleImageStep(imageStep(4), session_, false);
        dispatch_.drain();
        auto images = forms("/extension/image");
        ASSERT_EQ(images.size(), c.triedAgain ? 2u : 1u);
        for (auto& form : images) {
            EXPECT_EQ(form["stepNumber"].body, "4") << "a repeat sends the same step";
        }
        EXPECT_EQ(reporter.reporter().reports().size(), c.reported ? 1u : 0u);
    }
}

TEST_F(MainCaptureResultHandlerTest, AStepThatFailsTwiceThenSucceedsGoesOutOnceMoreEachTimeAndIsNotReported) {
    http_->enqueue("/extension/video", Answer::error(platform::HttpTransportError::Kind::cannotConnect));
    http_->enqueue("/extension/video", Answer::error(platform::HttpTransportError::Kind::badResponse));
    handler_->handleVideoStep(videoStep(2), session_);
    dispatch_.drain();
    auto videos = forms("/extension/video");
    // Two failures with no answer, then the standing 200, make three requests for one step, all
    // with the same fields.
    ASSERT_EQ(videos.size(), 3u);
    for (auto& form : videos) {
        EXPECT_EQ(form["stepNumber"].body, "2");
        EXPECT_EQ(form["file"].body, "MP4");
    }
    EXPECT_TRUE(reporter_.reporter().reports().empty());
    // Once the step has gone out, it no longer counts as unsent.
    EXPECT_EQ(UnsentSteps::shared().count(), 0);
}

TEST_F(MainCaptureResultHandlerTest, TheStopWaitsForAnEarlierStepBeingTriedAgainAndCarriesTheFinalNumber) {
    http_->enqueue("/extension/image", Answer::error(platform::HttpTransportError::Kind::timedOut));
    http_->enqueue("/extension/image", Answer::error(platform::HttpTransportError::Kind::cannotConnect));
    handler_->handleImageStep(imageStep(1), session_, false);
    handler_->handleVideoStep(videoStep(2), session_);
    std::optional<CaptureResultHandler::StopResult> result;
    // The stop is asked for while the image step still waits for another try, and it must not
    // overtake that step.
    handler_->stopSession("demo-1", "ws-1", 3, [&](CaptureResultHandler::StopResult r) { result = r; });
    dispatch_.drain();
    auto requests = http_->requests();
    // The image step takes three tries (timed out, refused, then 200); with the one video request
    // and the stop, that makes five.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests.back().path, "/extension/stop") << "the stop goes out after every step before it";
    EXPECT_EQ(nlohmann::json::parse(requests.back().body)["stepNumber"], 3);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->finished);
    EXPECT_EQ(result->stepsNotSent, 0);
}

// Stop pressed while the capture engine still finishes a video step's file:
// the stop waits for the step, for word that it will not come, or at most
// for the bound, and always carries the number of steps given. A step that
// will not come counts as not sent, once, whenever that word comes.
TEST_F(MainCaptureResultHandlerTest, TheStopWaitsForAVideoStepBeingFinishedUntilItComesFailsOrTheWaitRunsOut) {
    enum class Then { handedOver, notFinished, nothing, comesLate, failsLate };
    struct Case {
        const char* name;
        Then then;
        std::vector<std::string> paths;
        int notSent;
        // Reported by the handler (a failed clip is reported by the capture).
        bool reportedHere;
    };
    for (const auto& c : std::vector<Case>{
             {"handed over", Then::handedOver, {"/extension/image", "/extension/video", "/extension/stop"}, 0, false},
             {"finish failed", Then::notFinished, {"/extension/image", "/extension/stop"}, 1, false},
             {"never answered", Then::nothing, {"/extension/image", "/extension/stop"}, 1, true},
             // Given up and reported once: not uploaded after the stop.
             {"finished after the wait", Then::comesLate, {"/extension/image", "/extension/stop"}, 1, true},
             {"failed after the wait", Then::failsLate, {"/extension/image", "/extension/stop"}, 1, true},
         }) {
        SCOPED_TRACE(c.name);
        testing_support::ScopedRecordingReporter reporter;
        // This is the count of requests before the case. resetService at the end of each case
        // clears the record, so later cases start from zero.
        auto first = http_->requests().size();
        // A new handler per case keeps a step that is still being finished, or was given up, in
        // one case from holding back or counting in the next.
        auto handler = std::make_shared<MainCaptureResultHandler>();
        handler->handleImageStep(imageStep(1), session_, false);
        // Video step 2 is marked as still being made, and the stop is given 2 as its final number.
        handler->videoStepFinishing(2);
        std::optional<CaptureResultHandler::StopResult> result;
        handler->stopSession("demo-1", "ws-1", 2, [&](CaptureResultHandler::StopResult r) { result = r; });
        dispatch_.drain();
        EXPECT_TRUE(http_->requests("/extension/stop").empty()) << "the stop waits for the video step";
        switch (c.then) {
        case Then::handedOver:
            handler->handleVideoStep(videoStep(2), session_);
            break;
        case Then::notFinished:
            handler->videoStepNotFinished(2);
            break;
        case Then::nothing:
        case Then::comesLate:
        case Then::failsLate:
            // One millisecond short of videoStepFinishWait the stop still waits; the last
            // millisecond reaches the bound exactly and lets the stop go.
            dispatch_.main().advance(CaptureResultHandler::videoStepFinishWait - std::chrono::milliseconds(1));
            dispatch_.drain();
            EXPECT_TRUE(http_->requests("/extension/stop").empty()) << "still within the wait";
            dispatch_.main().advance(std::chrono::milliseconds(1));
            break;
        }
        dispatch_.drain();
        // These steps come late, after the stop went out: the file is not uploaded and the step is
        // not reported a second time.
        if (c.then == Then::comesLate) {
            handler->handleVideoStep(videoStep(2), session_);
            dispatch_.drain();
        }
        if (c.then == Then::failsLate) {
            handler->videoStepNotFinished(2);
            dispatch_.drain();
        }

        auto requests = http_->requests();
        auto paths = pathsSince(first);
        EXPECT_EQ(paths, c.paths);
        ASSERT_EQ(paths.back(), "/extension/stop");
        // requests holds the whole record, so its last entry is the stop that the paths check
        // found.
        EXPECT_EQ(nlohmann::json::parse(requests.back().body)["stepNumber"], 2) << "the step's number is not taken back";
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->finished);
        EXPECT_EQ(result->stepsNotSent, c.notSent);
        auto reports = reporter.reporter().reports();
        ASSERT_EQ(reports.size(), c.reportedHere ? 1u : 0u);
        if (!reports.empty()) {
            EXPECT_EQ(reports[0].extras["file"], kHandlerFile);
            // The trailing space in the search text keeps step 2 from matching the start of a
            // longer number such as 20.
            EXPECT_NE(reports[0].error.description.find("video step 2 "), std::string::npos)
                << reports[0].error.description;
        }
        // Restores the 200 answers and clears the record for the next case.
        resetService();
    }
}

// The wait for the video file runs out while a screenshot step still holds
// the stop back; the file then comes before the stop has gone out. Given up,
// the step is counted in the stop's outcome, no longer as on its way.
TEST_F(MainCaptureResultHandlerTest, AVideoStepGivenUpBeforeTheStopGoesOutIsNotSentLater) {
    const int unsentBefore = UnsentSteps::shared().count();
    // Numbering the video step and the screenshot step adds one each to the shared count; marking
    // the video step as finishing adds nothing more, so the count rises by two.
    handler_->videoStepNumbered(2);
    handler_->videoStepFinishing(2);
    handler_->imageStepNumbered(3);
    EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore + 2);
    std::optional<CaptureResultHandler::StopResult> result;
    handler_->stopSession("demo-1", "ws-1", 3, [&](CaptureResultHandler::StopResult r) { result = r; });
    // The full wait passes, so video step 2 is given up and leaves the count, while step 3 still
    // holds the stop back.
    dispatch_.main().advance(CaptureResultHandler::videoStepFinishWait);
    dispatch_.drain();
    EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore + 1) << "only the screenshot step is on its way";
    // The file arrives after it was given up but before the stop has gone out; it is still not
    // uploaded.
    handler_->handleVideoStep(videoStep(2), session_);
    dispatch_.drain();
    EXPECT_TRUE(http_->requests().empty()) << "the step being made still holds the stop back";
    handler_->handleImageStep(imageStep(3), session_, false);
    dispatch_.drain();

    EXPECT_EQ(pathsSince(), (std::vector<std::string>{"/extension/image", "/extension/stop"}));
    ASSERT_TRUE(result);
    // The one step not sent is the video step that was given up.
    EXPECT_EQ(result->stepsNotSent, 1);
    EXPECT_EQ(reporter_.reporter().reports().size(), 1u) << "reported once, when given up";
    EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore);
}

TEST_F(MainCaptureResultHandlerTest, TheBoundEndsTheTriesWithOneReportFromEachOperationsOwnSite) {
    // The waits between tries are held and then released by runAll, so eleven tries of each of
    // three operations take no real time.
    HeldDelays delays(dispatch_);
    for (std::string path : {"/extension/image", "/extension/stop", "/extension/cancel"}) {
        http_->answer(path, Answer::error(platform::HttpTransportError::Kind::cannotConnect));
    }
    handler_->handleImageStep(imageStep(1), session_, false);
    std::optional<CaptureResultHandler::StopResult> result;
    // The stop waits behind the image step's tries and then makes its own; the cancel comes from a
    // separate handler for another demo.
    handler_->stopSession("demo-1", "ws-1", 1, [&](CaptureResultHandler::StopResult r) { result = r; });
    delays.runAll();
    std::make_shared<MainCaptureResultHandler>()->cancelSession("demo-2", "ws-1");
    delays.runAll();

    // 1, 2, 4, 8 s, then 16 s while the next try starts within 120 s of the
    // first failure: 11 tries of each request.
    using std::chrono::seconds;
    // Summed from the first failure, 1+2+4+8 = 15 s, and six waits of 16 s reach 111 s for the
    // eleventh try. A seventh 16 s wait would start that try at 127 s, past 120 s, so the tries
    // end at eleven, with ten waits each.
    std::vector<std::chrono::milliseconds> waits{seconds(1),  seconds(2),  seconds(4),  seconds(8),  seconds(16),
                                                 seconds(16), seconds(16), seconds(16), seconds(16), seconds(16)};
    for (std::string path : {"/extension/image", "/extension/stop", "/extension/cancel"}) {
        EXPECT_EQ(http_->requests(path).size(), 11u) << path;
    }
    // Ten waits for each of the three operations make 30; only the first ten are compared with the
    // schedule.
    ASSERT_EQ(delays.waits.size(), 30u);
    EXPECT_EQ(std::vector(delays.waits.begin(), delays.waits.begin() + 10), waits);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->finished) << "a stop never answered claims nothing";
    EXPECT_EQ(result->stepsNotSent, 1);
    auto reports = reporter_.reporter().reports();
    ASSERT_EQ(reports.size(), 3u) << "one report per give-up";
    // Each report is expected to carry a different line extra, which shows three separate report
    // sites rather than one shared one.
    std::unordered_set<int> lines;
    for (const auto& report : reports) {
        EXPECT_EQ(report.extras["file"], kHandlerFile);
        lines.insert(report.extras["line"].get<int>());
    }
    EXPECT_EQ(lines.size(), 3u) << "each operation reports from its own line";
    EXPECT_EQ(UnsentSteps::shared().count(), 0);
}

TEST_F(MainCaptureResultHandlerTest, ACancelGoesOutAtOnceAndDropsStepsWaitingForATry) {
    HeldDelays delays(dispatch_);
    // Only the image operation fails; the cancel still gets its 200.
    http_->answer("/extension/image", Answer::error(platform::HttpTransportError::Kind::cannotConnect));
    handler_->handleImageStep(imageStep(1), session_, false);
    dispatch_.drain();
    ASSERT_EQ(delays.held(), 1u) << "the first try failed; the next one waits";
    // The cancel is sent while the image step's next try is held. When runAll releases that try,
    // the step is dropped instead of sent a second time, and it is not reported.
    handler_->cancelSession("demo-1", "ws-1");
    delays.runAll();
    EXPECT_EQ(http_->requests("/extension/image").size(), 1u);
    EXPECT_EQ(http_->requests("/extension/cancel").size(), 1u);
    EXPECT_TRUE(reporter_.reporter().reports().empty());
    EXPECT_EQ(UnsentSteps::shared().count(), 0);
}

TEST_F(MainCaptureResultHandlerTest, AStepWaitingForATrySharesItsPngBytesAndCountsAsUnsent) {
    HeldDelays delays(dispatch_);
    int unsentBefore = UnsentSteps::shared().count();
    http_->enqueue("/extension/image", Answer::error(platform::HttpTransportError::Kind::cannotConnect));
    auto item = imageStep(1);
    handler_->handleImageStep(item, session_, false);
    dispatch_.drain();
    ASSERT_EQ(delays.held(), 1u) << "tried once, now waiting";
    // useCount counts the holders of the shared bytes: the test's item plus the step waiting for
    // its try.
    EXPECT_GT(item.file.useCount(), 1) << "the waiting step holds the same bytes, not a copy";
    EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore + 1);
    delays.runAll();
    EXPECT_EQ(http_->requests("/extension/image").size(), 2u);
    // After the successful second try, only item still holds the bytes.
    EXPECT_EQ(item.file.useCount(), 1);
    EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore);
}

TEST_F(MainCaptureResultHandlerTest, WithoutAServiceAddressEveryOperationReportsAndSendsNothing) {
    // For this test's scope, an empty bundle replaces the one that has API_URL.
    testing_support::ScopedBundle noAddress(nlohmann::json::object());
    handler_->handleImageStep(imageStep(1), session_, false);
    handler_->handleVideoStep(videoStep(2), session_);
    handler_->stopSession("demo-1", "ws-1", 2);
    dispatch_.drain();
    EXPECT_TRUE(http_->requests().empty());
    // There is one report each for the image step, the video step and the stop.
    EXPECT_EQ(reporter_.reporter().reports().size(), 3u);
}

TEST_F(MainCaptureResultHandlerTest, StepsHandedOverStillGoOutWhenTheHandlerIsGone) {
    // A recording is released right after its stop; its last steps still go.
    handler_->handleImageStep(imageStep(1), session_, false);
    handler_->handleVideoStep(videoStep(2), session_);
    handler_->stopSession("demo-1", "ws-1", 2);
    // The last reference to the handler is dropped before the drain, yet the uploads and the stop
    // already handed over still run.
    handler_.reset();
    dispatch_.drain();
    EXPECT_EQ(http_->requests("/extension/image").size(), 1u);
    EXPECT_EQ(http_->requests("/extension/video").size(), 1u);
    EXPECT_EQ(http_->requests().back().path, "/extension/stop");
}

// A screenshot step is on its way from its number: the stop waits for it
// while its picture and element are made, whatever becomes of it.
TEST_F(MainCaptureResultHandlerTest, TheStopWaitsForANumberedStepUntilItIsHandedOverOrDropped) {
    enum class Then { handedOver, droppedQuietly, pictureNotMade };
    struct Case {
        const char* name;
        Then then;
        std::vector<std::string> paths;
        int notSent;
    };
    for (const auto& c : std::vector<Case>{
             {"handed over", Then::handedOver, {"/extension/image", "/extension/stop"}, 0},
             {"dropped quietly", Then::droppedQuietly, {"/extension/stop"}, 0},
             {"its picture could not be made", Then::pictureNotMade, {"/extension/stop"}, 1},
         }) {
        SCOPED_TRACE(c.name);
        resetService();
        int unsentBefore = UnsentSteps::shared().count();
        auto handler = std::make_shared<MainCaptureResultHandler>();
        // A numbered step counts as unsent and holds the stop back until it is handed over or
        // dropped.
        handler->imageStepNumbered(1);
        std::optional<CaptureResultHandler::StopResult> result;
        handler->stopSession("demo-1", "ws-1", 1, [&](CaptureResultHandler::StopResult r) { result = r; });
        dispatch_.drain();
        EXPECT_TRUE(http_->requests().empty()) << "the stop waits for the numbered step";
        EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore + 1) << "a numbered step is on its way";
        switch (c.then) {
        case Then::handedOver:
            handler->handleImageStep(imageStep(1), session_, false);
            break;
        case Then::droppedQuietly:
            // A quiet drop sends nothing and is not counted as not sent; a notSent drop adds one
            // to stepsNotSent.
            handler->imageStepDropped(1, CaptureResultHandler::StepDrop::quietly);
            break;
        case Then::pictureNotMade:
            handler->imageStepDropped(1, CaptureResultHandler::StepDrop::notSent);
            break;
        }
        dispatch_.drain();
        EXPECT_EQ(pathsSince(), c.paths);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->stepsNotSent, c.notSent);
        EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore);
    }
}

// While the demo does not exist, at most so many steps (or bytes) wait: the
// oldest goes first, reported and counted as not sent.
TEST_F(MainCaptureResultHandlerTest, BeyondItsBoundTheOldestWaitingStepIsDroppedReportedAndCounted) {
    // This is the byte length of one screenshot; every imageStep gives the same length.
    auto png = imageStep(1).file.size();
    struct Case {
        const char* name;
        WaitingStepsLimit limit;
        int steps;
        std::vector<int> kept;
    };
    // The limits are a step count and a byte count. With 3 steps allowed, queuing four drops step
    // 1. With 2.5 PNGs' worth of bytes allowed, three queued steps make 3 PNGs, over the limit,
    // and dropping step 1 leaves 2, under it.
    for (const auto& c : std::vector<Case>{
             {"more steps than the limit", {3, std::size_t{1} << 30}, 4, {2, 3, 4}},
             {"more bytes than the limit", {200, 2 * png + png / 2}, 3, {2, 3}},
         }) {
        SCOPED_TRACE(c.name);
        resetService();
        testing_support::ScopedRecordingReporter reporter;
        int unsentBefore = UnsentSteps::shared().count();
        // The handler gets the default client and retry policy with the limit under test.
        auto handler = std::make_shared<MainCaptureResultHandler>(APIClient(), RetryPolicy(), c.limit);
        for (int step = 1; step <= c.steps; ++step) {
            handler->handleImageStep(imageStep(step), std::nullopt, false);
        }
        std::vector<int> waiting;
        for (const auto& item : handler->eventQueue()) {
            waiting.push_back(static_cast<int>(item.eventStep()));
        }
        EXPECT_EQ(waiting, c.kept);
        auto reports = reporter.reporter().reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].extras["file"], kHandlerFile);
        EXPECT_NE(reports[0].error.description.find("step 1 "), std::string::npos) << reports[0].error.description;
        // Only the kept steps count as unsent; the dropped one has already left the count.
        EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore + static_cast<int>(c.kept.size()));

        handler->flushQueue(session_, false);
        std::optional<CaptureResultHandler::StopResult> result;
        // The stop is given the full number of steps, including the dropped one.
        handler->stopSession("demo-1", "ws-1", c.steps, [&](CaptureResultHandler::StopResult r) { result = r; });
        dispatch_.drain();
        std::vector<int> sent;
        for (auto& form : forms("/extension/image")) {
            sent.push_back(std::stoi(form["stepNumber"].body));
        }
        // Sorting makes the check independent of the order the uploads went out in.
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(sent, c.kept);
        ASSERT_TRUE(result);
        // The step dropped for the limit is the one counted as not sent.
        EXPECT_EQ(result->stepsNotSent, 1);
        EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore);
    }
}

// A stop or cancel without a session drops what waits and what still comes;
// none of it stays counted as on its way.
TEST_F(MainCaptureResultHandlerTest, WithoutASessionTheEndDropsTheWaitingStepsAndTheOnesStillComing) {
    int unsentBefore = UnsentSteps::shared().count();
    handler_->handleImageStep(imageStep(1), std::nullopt, false);
    // Queued step 1 and numbered step 2 count as unsent; step 3, which is only finishing, adds
    // nothing, so the count rises by two.
    handler_->imageStepNumbered(2);
    handler_->videoStepFinishing(3);
    EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore + 2);
    // After the discard, steps 2 and 3 handed over late are dropped as well, with no upload and no
    // report.
    handler_->discardQueue();
    handler_->handleImageStep(imageStep(2), std::nullopt, false);
    handler_->handleVideoStep(videoStep(3), std::nullopt);
    dispatch_.drain();
    EXPECT_TRUE(handler_->eventQueue().empty());
    EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore);
    EXPECT_TRUE(http_->requests().empty());
    EXPECT_TRUE(reporter_.reporter().reports().empty());
}

TEST_F(MainCaptureResultHandlerTest, StopAndCancelSendTheDemoTheWorkspaceAndTheFinalStep) {
    // With no steps to wait for, the stop goes straight out. Both bodies are JSON with exactly
    // these keys, and the cancel has no step number.
    handler_->stopSession("demo-1", "ws-1", 7);
    handler_->cancelSession("demo-2", "ws-1");
    dispatch_.drain();
    auto stop = http_->requests("/extension/stop");
    ASSERT_EQ(stop.size(), 1u);
    auto body = nlohmann::json::parse(stop[0].body);
    EXPECT_EQ(body, (nlohmann::json{{"demoId", "demo-1"}, {"workspaceId", "ws-1"}, {"stepNumber", 7}}));
    auto cancel = http_->requests("/extension/cancel");
    ASSERT_EQ(cancel.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(cancel[0].body), (nlohmann::json{{"demoId", "demo-2"}, {"workspaceId", "ws-1"}}));
}

TEST(CoordinateText, ShortestRoundTripWithOneDecimalForWholeNumbers) {
    struct Case {
        double value;
        std::string text;
    };
    // Whole values, including 0 and negatives, get one decimal place. Other values use the
    // shortest text that reads back to the same double, so 0.1 + 0.2 keeps all 17 significant
    // digits and 1919.9999999999998 is not rounded to 1920.
    for (const auto& c : std::vector<Case>{{512, "512.0"},
                                           {100000, "100000.0"},
                                           {0.1 + 0.2, "0.30000000000000004"},
                                           {100.25, "100.25"},
                                           {0, "0.0"},
                                           {-3, "-3.0"},
                                           {1919.9999999999998, "1919.9999999999998"}}) {
        EXPECT_EQ(MainCaptureResultHandler::coordinateText(c.value), c.text) << c.value;
    }
}

TEST(StepRecords, SessionsAreTheirDemoAndQueueItemsKeepTheirPayload) {
    DemoSession a{"u1", "d1", "w1"};
    DemoSession b{"u2", "d1", "w2"};
    // Sessions compare and hash by demo id alone: a and b differ in user and workspace, yet they
    // are equal and hash alike.
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<DemoSession>{}(a), std::hash<DemoSession>{}(b));
    EXPECT_NE(a, (DemoSession{"u1", "d2", "w1"}));

    auto item = imageStep(9);
    // Wrapping an image step gives an image payload and no video payload, and the picture bytes
    // stay shared with the original item.
    auto queued = QueueItem::image(item);
    ASSERT_NE(queued.imagePayload(), nullptr);
    EXPECT_EQ(queued.videoPayload(), nullptr);
    EXPECT_EQ(queued.imagePayload()->eventStep, 9);
    EXPECT_TRUE(queued.imagePayload()->file.sharesBytesWith(item.file)) << "the picture is shared, not copied";
}

} // namespace

namespace {

// Reads each request body as libcurl does, through one 16 KiB buffer, and
// keeps the bodies to look at afterwards; answers 200.
class StreamingTransport : public platform::HttpTransport {
public:
    // Reads the body to its end through a 16 KiB buffer, then records the request under the lock
    // and answers 200 with an empty JSON object.
    platform::HttpResponse send(const platform::HttpRequest& request) override {
        std::vector<std::uint8_t> buffer(16384);
        auto reader = request.body->open();
        // The loop stops once read returns zero or less; the bytes are only read here, and the
        // recorded request is inspected afterwards.
        while (reader->read(buffer.data(), buffer.size()) > 0) {
        }
        std::lock_guard lock(mutex_);
        sent.push_back(request);
        return platform::HttpResponse{200, {{"Content-Type", "application/json"}}, {'{', '}'}};
    }
    // The mutex guards sent, because send may run on pool threads.
    std::mutex mutex_;
    std::vector<platform::HttpRequest> sent;
};

} // namespace

TEST_F(MainCaptureResultHandlerTest, AVideoStepGoesOutWithoutAnyCopyOfItsBytes) {
    // A copy of the step anywhere between the hand-over and the transport's
    // buffer (item, task, client, body) is an allocation of its size.
    const std::size_t size = 8u << 20;
    platform::Data bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The bytes vary with position, so a body that was reordered, cut short or padded would
        // not compare equal below.
        bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 16));
    }
    // Covers both routes: sent at once with a session, and queued then flushed.
    for (bool queuedFirst : {false, true}) {
        SCOPED_TRACE(queuedFirst ? "queued, then flushed" : "with its session");
        auto sink = std::make_shared<StreamingTransport>();
        // install returns the transport it replaced, which is put back once the uploads are done.
        auto previous = platform::HttpTransport::install(sink);
        VideoStepItem item{bytes, 9, 1920, 1080};
        {
            // The watch's threshold is a quarter of the step, 2 MiB here, far below an 8 MiB copy
            // and far above the transport's 16 KiB buffer.
            testing_support::LargeAllocationWatch watch(size / 4);
            if (queuedFirst) {
                handler_->handleVideoStep(item, std::nullopt);
                handler_->flushQueue(session_, false);
            } else {
                handler_->handleVideoStep(item, session_);
            }
            dispatch_.drain();
            EXPECT_EQ(watch.count(), 0) << "largest allocation: " << watch.largest() << " bytes";
        }
        platform::HttpTransport::install(previous);
        ASSERT_EQ(sink->sent.size(), 1u);
        const auto& request = sink->sent[0];
        // The recorded body is opened and read again here, outside the watch.
        auto body = platform::readWholeBody(*request.body);
        auto form = testing_support::multipartFields(std::string(body.begin(), body.end()),
                                                     platform::headerValue(request.headerFields, "Content-Type").value_or(""));
        EXPECT_TRUE(form["file"].body == std::string(bytes.begin(), bytes.end())) << "the bytes arrive unchanged";
        EXPECT_EQ(form["stepNumber"].body, "9");
        sink->sent.clear();
        // Once the recorded request is cleared, item is the only holder of the bytes.
        EXPECT_EQ(item.data.useCount(), 1) << "the finished upload let go of the step";
    }
}

TEST_F(MainCaptureResultHandlerTest, AWaitingStepStillGoesOutFromItsFileAfterTheFileIsRemoved) {
    // The next recording clears leftover step files while this one's steps
    // may still wait for their session.
    testing_support::ScratchDir dir;
    const auto path = dir.path() / "2_step_quorvane.mp4";
    std::ofstream(path, std::ios::binary) << "ftyp-and-the-rest";
    // stat gives the device and inode that are passed to openFile along with the path.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    handler_->handleVideoStep(VideoStepItem{platform::SharedData::openFile(path, info.st_dev, info.st_ino), 2, 640, 480},
                              std::nullopt);
    // Because the path is gone before the flush, the upload can only read the file as it was
    // opened at hand-over.
    std::filesystem::remove(path);
    handler_->flushQueue(session_, false);
    dispatch_.drain();
    auto videos = forms("/extension/video");
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos[0]["file"].body, "ftyp-and-the-rest");
}
