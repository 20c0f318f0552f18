#include "Services/CaptureScreen/CaptureScreenService.h"
#include "Services/CaptureScreen/StreamClaim.h"
#include "platform/Clock/FakeClock.h"
#include "platform/ScreenCapture/FakeCaptureStream.h"
#include "platform/ScreenCapture/FakeScreenCapture.h"
#include "support/MediaProbe.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// A service over fake streams, a hand-moved clock and a scratch folder, with
// one display (number 1, 640 x 360) to record.
struct StreamServiceTest : ::testing::Test {
    StreamServiceTest() {
        screens->setContent({platform::ShareableContent{{display}, {}}, std::nullopt});
        platform::Screen screen;
        screen.frame = {0, 0, 640, 360};
        screen.backingScaleFactor = 1.0;
        screen.deviceDescription.screenNumber = 1;
        screens->setScreens({screen});
        previousCapture = platform::ScreenCapture::install(screens);
        service.setVideoStepCaptureFinish([this](VideoStepItem item) {
            std::lock_guard lock(mutex);
            finished.push_back(std::move(item));
        });
        service.setVideoStepFinishWatch(
            [this](int step) {
                std::lock_guard lock(mutex);
                finishing.push_back(step);
            },
            [this](int step) {
                std::lock_guard lock(mutex);
                notFinished.push_back(step);
            });
    }
    ~StreamServiceTest() override { platform::ScreenCapture::install(previousCapture); }

    std::shared_ptr<platform::FakeCaptureStream> startDisplay(int step,
                                                              std::optional<StreamClaim::Token> claim = std::nullopt) {
        service.startDisplayStream(Display(display, screens->screens()), step, claim);
        return streams->last();
    }

    // Hands a frame to the stream and waits until the service has handled it.
    void feed(platform::FakeCaptureStream& stream, platform::MediaTime at, int index = 0) {
        ASSERT_TRUE(stream.deliver(platform::SampleBuffer::forImage(testing_support::syntheticFrame(640, 360, index), at)));
        stream.samples().waitUntilDelivered();
    }

    std::size_t finishedCount() {
        std::lock_guard lock(mutex);
        return finished.size();
    }

    std::optional<std::filesystem::path> fileOfStep(int step) const {
        for (const auto& file : files()) {
            if (file.filename().string().starts_with(std::to_string(step) + "_")) {
                return file;
            }
        }
        return std::nullopt;
    }

    std::vector<std::filesystem::path> files() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            found.push_back(entry.path());
        }
        return found;
    }

    testing_support::ScopedRecordingReporter reporting;
    testing_support::ScratchDir dir;
    platform::ShareableDisplay display{1, 640, 360, {0, 0, 640, 360}};
    std::shared_ptr<platform::FakeScreenCapture> screens = std::make_shared<platform::FakeScreenCapture>();
    std::shared_ptr<platform::ScreenCapture> previousCapture;
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
    std::shared_ptr<platform::FakeCaptureStreams> streams = std::make_shared<platform::FakeCaptureStreams>();
    CaptureScreenService service{{clock, streams, dir.path()}};
    std::mutex mutex;
    std::vector<VideoStepItem> finished;
    // The finish announcements and the not-finished answers, by step.
    std::vector<int> finishing;
    std::vector<int> notFinished;
};

} // namespace

TEST_F(StreamServiceTest, StepFileIsNamedFromStepTimeAndFormatAndFinishesIntoOneItem) {
    auto stream = startDisplay(4);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(service.isStreaming());
    EXPECT_EQ(stream->source(), platform::CaptureSource::display(1));
    EXPECT_EQ(stream->configuration().width, 640) << "display size times the screen's whole scale";
    EXPECT_EQ(stream->configuration().queueDepth, 4);
    feed(*stream, 10s, 0);
    clock->advance(1s);
    feed(*stream, 10s + 33ms, 1);
    auto made = files();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].filename(), "4_2026-01-01T00:00:00Z_quorvane.1111970369");
    struct stat info {};
    ASSERT_EQ(::lstat(made[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);

    service.stopCapture();
    EXPECT_FALSE(service.isStreaming());
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(finishing, std::vector<int>{4}) << "announced before the stop returns";
    }
    ASSERT_TRUE(testing_support::pumpUntil([&] { return finishedCount() == 1; }));
    EXPECT_EQ(finished[0].eventStep, 4);
    EXPECT_EQ(finished[0].width, 640);
    EXPECT_EQ(finished[0].height, 360);
    auto probe = testing_support::probeVideo(made[0]);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->profile, "High");
    EXPECT_EQ(probe->decodedFrames, 2);
    EXPECT_TRUE(std::filesystem::exists(made[0])) << "the file stays after finishing";

    // A second stop does not ask the stopped stream again, reports nothing and finishes nothing.
    service.stopCapture();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(finishedCount(), 1u);
    EXPECT_EQ(stream->stopCalls(), 1);
    EXPECT_TRUE(reporting.reporter().reports().empty());
}

TEST_F(StreamServiceTest, StepStopsAtTheFirstSampleAfterOneHundredEightySeconds) {
    auto stream = startDisplay(2);
    feed(*stream, 0s, 0);
    clock->advance(180s);
    feed(*stream, 180s, 1);
    EXPECT_TRUE(service.isStreaming()) << "a sample at exactly the limit is still written";
    clock->advance(1ms);
    feed(*stream, 180s + 1ms, 2);
    EXPECT_FALSE(service.isStreaming());
    EXPECT_EQ(stream->stopCalls(), 1);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return finishedCount() == 1; }));
    auto probe = testing_support::probeVideo(files().at(0));
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->decodedFrames, 2);

    // The next step counts its own 180 seconds from its own first frame.
    clock->advance(500s);
    auto next = startDisplay(3);
    feed(*next, 700s, 0);
    clock->advance(100s);
    feed(*next, 800s, 1);
    EXPECT_TRUE(service.isStreaming());
    service.stopCapture();
    ASSERT_TRUE(testing_support::pumpUntil([&] { return finishedCount() == 2; }));
    EXPECT_EQ(finished[1].eventStep, 3);
}

TEST_F(StreamServiceTest, PausedSamplesAreDroppedWithoutTestingTheLimit) {
    auto stream = startDisplay(5);
    service.setPaused(true);
    feed(*stream, 0s, 0);
    EXPECT_FALSE(service.hasVideoWriter()) << "a paused sample does not even start the step";
    service.setPaused(false);
    feed(*stream, 1s, 1);
    EXPECT_TRUE(service.hasVideoWriter());
    service.setPaused(true);
    clock->advance(400s);
    feed(*stream, 2s, 2);
    EXPECT_TRUE(service.isStreaming()) << "the limit is not tested while paused";
    EXPECT_EQ(stream->stopCalls(), 0);
    service.setPaused(false);
    feed(*stream, 3s, 3);
    EXPECT_FALSE(service.isStreaming());
    ASSERT_TRUE(testing_support::pumpUntil([&] { return finishedCount() == 1; }));
    EXPECT_EQ(testing_support::probeVideo(files().at(0))->decodedFrames, 1);
}

TEST_F(StreamServiceTest, PausedTimeIsMissingFromTheStepsFile) {
    auto stream = startDisplay(5);
    int index = 0;
    // Frames every 100 ms from `from` until `to` (not included).
    auto frames = [&](platform::MediaTime from, platform::MediaTime to) {
        for (auto at = from; at < to; at += 100ms) {
            feed(*stream, at, index++);
        }
    };
    frames(0s, 1s);
    service.setPaused(true);
    frames(1s, 6s);  // the stream runs on; the pause drops its frames
    clock->advance(5s);
    service.setPaused(false);
    frames(6s, 7s);
    service.stopCapture();
    ASSERT_TRUE(testing_support::pumpUntil([&] { return finishedCount() == 1; }));
    auto probe = testing_support::probeVideo(files().at(0));
    ASSERT_TRUE(probe);
    ASSERT_GE(probe->decodedFrames, 2);
    // About two seconds of frames; the five paused seconds would show as one
    // still frame. A loaded encoder may skip a frame here and there, never
    // seconds of them.
    EXPECT_LT(probe->durationSeconds, 3.0);
    for (std::size_t i = 1; i < probe->frameSeconds.size(); ++i) {
        EXPECT_LT(probe->frameSeconds[i] - probe->frameSeconds[i - 1], 1.0) << "frame " << i;
    }
}

TEST_F(StreamServiceTest, CancelDropsTheStepWithOrWithoutFrames) {
    auto stream = startDisplay(6);
    service.cancelCapture();
    EXPECT_FALSE(service.isStreaming());
    EXPECT_EQ(stream->stopCalls(), 1);
    EXPECT_FALSE(stream->deliver(platform::SampleBuffer::forImage(testing_support::syntheticFrame(640, 360, 0), 0s)));

    auto second = startDisplay(7);
    feed(*second, 0s);
    service.cancelCapture();
    EXPECT_FALSE(service.isStreaming());
    EXPECT_FALSE(service.hasVideoWriter());
    EXPECT_EQ(second->stopCalls(), 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(finishedCount(), 0u);
    EXPECT_TRUE(streams->grabs().empty()) << "nothing is grabbed for a cancelled step";
    EXPECT_EQ(files().size(), 1u) << "the cancelled step's file stays behind";
    EXPECT_TRUE(reporting.reporter().reports().empty());
    std::lock_guard lock(mutex);
    EXPECT_TRUE(finishing.empty()) << "no file was finished, so nobody is told to wait";
    EXPECT_TRUE(notFinished.empty());
}

// A key typed and a click made right after it: the click ends the step
// before its stream gave any frame. The step still gets its clip, one frame
// of the display grabbed then, announced before the stop returns so a stop
// of the recording waits for it; where even that grab fails, the step is
// reported once and answered as not finished (counted as not sent).
TEST_F(StreamServiceTest, AStepStoppedBeforeItsFirstFrameIsMadeOfOneFrameGrabbedThen) {
    struct Case {
        const char* name;
        // Starts step `step` and ends it before any frame; the reports that
        // ending makes on its own.
        std::function<void(int step)> startAndEnd;
        std::size_t ownReports;
    };
    std::vector<Case> cases{
        {"stopped after its stream started",
         [&](int step) {
             startDisplay(step);
             service.stopCapture();
         },
         0},
        {"stopped while its start was pending",
         [&](int step) {
             streams->setNextStreamSetup([](platform::FakeCaptureStream& stream) { stream.holdStart(); });
             auto starting = std::async(std::launch::async, [&] { startDisplay(step); });
             ASSERT_TRUE(testing_support::pumpUntil([&] { return streams->last() && streams->last()->startPending(); }));
             streams->setNextStreamSetup(nullptr);
             service.stopCapture();
             ASSERT_TRUE(streams->last()->completeStart());
             EXPECT_NO_THROW(starting.get());
         },
         0},
        {"stopped between its claim and its start",
         [&](int step) {
             auto claim = service.claimStreaming();
             ASSERT_TRUE(claim);
             auto made = streams->streams().size();
             service.stopCapture();
             startDisplay(step, claim);
             EXPECT_EQ(streams->streams().size(), made) << "no stream is started for it";
         },
         0},
        {"its stream stopped by itself",
         [&](int step) {
             startDisplay(step)->stopWithError(
                 platform::screenCaptureError(platform::CaptureStreamErrorCode::connectionLost, "lost"));
         },
         1},
    };
    int step = 0;
    for (bool grabFails : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (grabFails ? ", the grab fails" : ""));
            ++step;
            clock->advance(1s);  // a file name of its own
            streams->failGrabs(grabFails ? std::optional(platform::screenCaptureError(
                                                 platform::ScreenCaptureErrorCode::grabFailed, "no picture"))
                                         : std::nullopt);
            auto filesBefore = files().size();
            auto reportsBefore = reporting.reporter().reports().size();
            auto finishedBefore = finishedCount();
            c.startAndEnd(step);
            EXPECT_FALSE(service.isStreaming()) << "the service is free for the next step";
            ASSERT_TRUE(testing_support::pumpUntil([&] {
                std::lock_guard lock(mutex);
                return finished.size() > finishedBefore || !notFinished.empty();
            }));
            {
                std::lock_guard lock(mutex);
                EXPECT_EQ(finishing.back(), step) << "whoever waits for the step knows of it";
            }
            ASSERT_EQ(streams->grabs().size(), static_cast<std::size_t>(step));
            EXPECT_EQ(streams->grabs().back(), platform::CaptureSource::display(1));
            auto reports = reporting.reporter().reports();
            if (!grabFails) {
                ASSERT_EQ(finishedCount(), finishedBefore + 1);
                const auto& item = finished.back();
                EXPECT_EQ(item.eventStep, step);
                EXPECT_EQ(item.width, 640) << "the size the stream would have had";
                EXPECT_EQ(item.height, 360);
                ASSERT_EQ(files().size(), filesBefore + 1);
                auto file = fileOfStep(step);
                ASSERT_TRUE(file);
                auto probe = testing_support::probeVideo(*file);
                ASSERT_TRUE(probe) << "a playable clip";
                EXPECT_GE(probe->decodedFrames, 1);
                EXPECT_EQ(probe->profile, "High");
                EXPECT_EQ(reports.size(), reportsBefore + c.ownReports);
            } else {
                std::lock_guard lock(mutex);
                EXPECT_EQ(notFinished, std::vector<int>{step});
                EXPECT_EQ(finished.size(), finishedBefore);
                EXPECT_EQ(files().size(), filesBefore) << "no file is left behind";
                ASSERT_EQ(reports.size(), reportsBefore + c.ownReports + 1) << "reported once";
                EXPECT_EQ(reports.back().extras["file"], "Services/CaptureScreen/CaptureScreenService");
                EXPECT_NE(reports.back().error.description.find("video step " + std::to_string(step) + " not sent"),
                          std::string::npos)
                    << reports.back().error.description;
                notFinished.clear();
            }
        }
    }
}

TEST_F(StreamServiceTest, StopOrCancelDuringAPendingStartLeavesNoStreamRunning) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "stop");
        streams->setNextStreamSetup([](platform::FakeCaptureStream& stream) { stream.holdStart(); });
        auto starting = std::async(std::launch::async, [&] { startDisplay(8); });
        ASSERT_TRUE(testing_support::pumpUntil([&] { return streams->last() && streams->last()->startPending(); }));
        auto stream = streams->last();
        cancel ? service.cancelCapture() : service.stopCapture();
        EXPECT_FALSE(service.isStreaming());
        ASSERT_TRUE(stream->completeStart());
        EXPECT_NO_THROW(starting.get());
        ASSERT_TRUE(testing_support::pumpUntil([&] { return !stream->isRunning(); }));
        EXPECT_FALSE(service.isStreaming());
        EXPECT_FALSE(stream->deliver(platform::SampleBuffer::forImage(testing_support::syntheticFrame(8, 8, 0), 0s)));
        streams->setNextStreamSetup(nullptr);
    }
    // Only the stopped step has a clip (of one grabbed frame); the cancelled one has nothing.
    ASSERT_TRUE(testing_support::pumpUntil([&] { return finishedCount() == 1; }));
    EXPECT_EQ(files().size(), 1u);
    EXPECT_EQ(streams->grabs().size(), 1u);
}

TEST_F(StreamServiceTest, StopOrCancelAfterTheClaimAndBeforeTheStartStartsNothing) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "stop");
        auto before = streams->last();
        auto claim = service.claimStreaming();
        ASSERT_TRUE(claim);
        EXPECT_FALSE(service.claimStreaming()) << "one step at a time";
        cancel ? service.cancelCapture() : service.stopCapture();
        EXPECT_NO_THROW(startDisplay(8, claim));
        EXPECT_EQ(streams->last(), before) << "no stream was made";
        EXPECT_FALSE(service.isStreaming());
        // The service is free for the next step.
        auto next = service.claimStreaming();
        ASSERT_TRUE(next);
        startDisplay(9, next);
        ASSERT_NE(streams->last(), before);
        EXPECT_TRUE(service.isStreaming());
        service.cancelCapture();
    }
    // The stopped step got its clip when its start came; the cancelled one nothing.
    ASSERT_TRUE(testing_support::pumpUntil([&] { return finishedCount() == 1; }));
    EXPECT_EQ(finished[0].eventStep, 8);
    EXPECT_EQ(streams->grabs().size(), 1u);
}

// A start that runs late (a busy pool) after its step was ended by a click and
// a new step claimed the service must neither start under the new claim nor
// let the new step's start find its claim gone.
TEST_F(StreamServiceTest, AStartOnlyEverUsesItsOwnClaim) {
    auto first = service.claimStreaming();
    service.stopCapture();  // a click ends step 1 before its start ran
    auto third = service.claimStreaming();
    ASSERT_TRUE(first && third);
    EXPECT_NE(*first, *third);
    startDisplay(1, first);  // the stale start
    EXPECT_TRUE(streams->streams().empty()) << "the stale start started nothing";
    EXPECT_TRUE(service.isStreaming()) << "and left the new claim in place";
    auto stream = startDisplay(3, third);
    ASSERT_TRUE(stream);
    EXPECT_EQ(streams->streams().size(), 1u);
    feed(*stream, 0s);
    service.stopCapture();
    // Step 1, stopped before its start, is a clip of one frame.
    ASSERT_TRUE(testing_support::pumpUntil([&] { return finishedCount() == 2; }));
    std::lock_guard lock(mutex);
    std::set<std::int64_t> steps{finished[0].eventStep, finished[1].eventStep};
    EXPECT_EQ(steps, (std::set<std::int64_t>{1, 3}));
}

// A start that fails throws, frees the service and answers its step as not
// finished, once, so whoever counts the recording's steps counts it as not
// sent. So does one that fails after its step was stopped between its claim
// and its start: that start was to make the step's one-frame clip.
TEST_F(StreamServiceTest, EveryFailedStartThrowsFreesTheServiceAndAnswersItsStepOnce) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // Fails before any stream is made, so a start after a stop fails too
        // (a later failure never comes: such a start makes no stream).
        bool beforeTheStream;
    };
    auto failing = platform::screenCaptureError(99, "refused");
    std::vector<Case> cases{
        {"no matching display", [&] { screens->setContent({platform::ShareableContent{}, std::nullopt}); }, true},
        {"no shareable content", [&] { screens->setContent({std::nullopt, failing}); }, true},
        {"output refused",
         [&] { streams->setNextStreamSetup([&](platform::FakeCaptureStream& s) { s.failAddOutput(failing); }); },
         false},
        {"start refused",
         [&] { streams->setNextStreamSetup([&](platform::FakeCaptureStream& s) { s.failNextStart(failing); }); },
         false},
    };
    for (bool stoppedFirst : {false, true}) {
        for (const auto& c : cases) {
            if (stoppedFirst && !c.beforeTheStream) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + (stoppedFirst ? ", stopped before its start" : ""));
            c.arrange();
            auto claim = service.claimStreaming();
            ASSERT_TRUE(claim);
            if (stoppedFirst) {
                service.stopCapture();
            }
            EXPECT_ANY_THROW(service.startDisplayStream(Display(display, screens->screens()), 9, claim));
            EXPECT_FALSE(service.isStreaming());
            {
                std::lock_guard lock(mutex);
                EXPECT_EQ(notFinished, std::vector<int>{9});
                notFinished.clear();
            }
            screens->setContent({platform::ShareableContent{{display}, {}}, std::nullopt});
            streams->setNextStreamSetup(nullptr);
        }
    }
    EXPECT_EQ(finishedCount(), 0u);
    EXPECT_TRUE(streams->grabs().empty()) << "no clip is made of a step whose start failed";
    // The service is free for the next step.
    auto stream = startDisplay(10);
    EXPECT_TRUE(stream->isRunning());
    service.cancelCapture();
}

TEST_F(StreamServiceTest, StreamThatStopsByItselfEndsItsStepAndFreesTheService) {
    auto stream = startDisplay(11);
    feed(*stream, 0s);
    stream->stopWithError(platform::screenCaptureError(platform::CaptureStreamErrorCode::sourceGone, "gone"));
    auto reports = reporting.reporter().reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].error.code, platform::CaptureStreamErrorCode::sourceGone);
    EXPECT_FALSE(service.isStreaming()) << "the next video step may start";
    ASSERT_TRUE(testing_support::pumpUntil([&] { return finishedCount() == 1; })) << "the frames so far are kept";
    EXPECT_EQ(finished[0].eventStep, 11);
    service.stopCapture();
    EXPECT_EQ(stream->stopCalls(), 0) << "a stream that ended is not asked to stop";
    auto next = startDisplay(12);
    ASSERT_NE(next, stream);
    EXPECT_TRUE(next->isRunning());
    service.cancelCapture();
    EXPECT_EQ(reporting.reporter().reports().size(), 1u);
}

// A step whose file cannot be made (a name taken by a link, no free inodes)
// fails once: one report, its stream stopped, the service free; never a
// report per frame.
TEST_F(StreamServiceTest, AStepWhoseFileCannotBeMadeFailsOnce) {
    auto target = dir.path() / "elsewhere";
    std::filesystem::create_symlink(target, dir.path() / "12_2026-01-01T00:00:00Z_quorvane.1111970369");
    auto stream = startDisplay(12);
    feed(*stream, 0s);
    EXPECT_FALSE(std::filesystem::exists(target)) << "never created through a link";
    EXPECT_FALSE(service.hasVideoWriter());
    ASSERT_EQ(reporting.reporter().reports().size(), 1u);
    EXPECT_EQ(reporting.reporter().reports()[0].extras["file"], "Services/CaptureScreen/CaptureScreenService");
    EXPECT_FALSE(service.isStreaming());
    EXPECT_EQ(stream->stopCalls(), 1);
    EXPECT_FALSE(stream->deliver(platform::SampleBuffer::forImage(testing_support::syntheticFrame(640, 360, 1), 1s)));
    service.stopCapture();
    EXPECT_EQ(reporting.reporter().reports().size(), 1u);
    EXPECT_EQ(finishedCount(), 0u);
}

TEST_F(StreamServiceTest, ComposeFailureIsPrintedAndCallsNoOne) {
    int calls = 0;
    CaptureScreenService::handleComposeResult(
        std::make_exception_ptr(StreamComposer::ComposeError(StreamComposer::ComposeError::Case::videoInputNotReady)),
        [&](VideoStepItem) { ++calls; });
    EXPECT_EQ(calls, 0);
    CaptureScreenService::handleComposeResult(VideoStepItem{{1, 2}, 3, 4, 5}, [&](VideoStepItem item) {
        ++calls;
        EXPECT_EQ(item.eventStep, 3);
    });
    EXPECT_EQ(calls, 1);
}

// A stop that comes while the first frame of a step is being written: the
// step is finished with that frame, or, when the frame came too late, with
// one grabbed at the stop; every step gives exactly one clip. Whether the writer got
// its input is decided on the stream's queue, where it is set up, so a
// sanitizer build sees no race either.
TEST_F(StreamServiceTest, AStopRacingTheFirstFrameNeverLosesTheStep) {
    for (int step = 1; step <= 12; ++step) {
        SCOPED_TRACE(step);
        clock->advance(1s);  // a new file name per step
        auto stream = startDisplay(step);
        ASSERT_TRUE(stream->deliver(
            platform::SampleBuffer::forImage(testing_support::syntheticFrame(640, 360, step), step * 1s)));
        service.stopCapture();
        stream->samples().waitUntilDelivered();
    }
    ASSERT_TRUE(testing_support::pumpUntil([&] { return finishedCount() == 12; }))
        << finishedCount() << " steps finished of 12";
    EXPECT_EQ(files().size(), 12u);
    EXPECT_TRUE(reporting.reporter().reports().empty());
}

namespace {

// Files of this process cannot grow past `bytes` while it lives: a write
// beyond fails as on a full disk (EFBIG instead of the signal).
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

} // namespace

// A step that fails for lack of space reports once and takes its partial
// file with it, so the next step has the room it left.
TEST_F(StreamServiceTest, AStepThatRunsOutOfSpaceRemovesItsFileAndReportsOnce) {
    {
        ScopedFileSizeLimit full(2048);
        auto stream = startDisplay(1);
        for (int i = 0; i < 6; ++i) {
            feed(*stream, i * 33ms, i);
        }
        service.stopCapture();
        ASSERT_TRUE(testing_support::pumpUntil([&] { return files().empty(); })) << "the partial file is removed";
        ASSERT_TRUE(testing_support::pumpUntil([&] { return reporting.reporter().reports().size() == 1; }));
    }
    EXPECT_EQ(finishedCount(), 0u);
    ASSERT_TRUE(testing_support::pumpUntil([&] {
        std::lock_guard lock(mutex);
        return notFinished == std::vector<int>{1};
    })) << "a failed finish releases whoever waits for the step";
    EXPECT_FALSE(service.isStreaming());
    clock->advance(1s);
    auto next = startDisplay(2);
    feed(*next, 0s);
    service.stopCapture();
    ASSERT_TRUE(testing_support::pumpUntil([&] { return finishedCount() == 1; }));
    EXPECT_EQ(finished[0].eventStep, 2);
    EXPECT_EQ(reporting.reporter().reports().size(), 1u);
    std::lock_guard lock(mutex);
    EXPECT_EQ(finishing, (std::vector<int>{1, 2}));
    EXPECT_EQ(notFinished, std::vector<int>{1});
}
