#include "Services/CaptureScreen/CaptureScreenService.h"
#include "platform/Clock/FakeClock.h"
#include "platform/ScreenCapture/FakeCaptureStream.h"
#include "platform/ScreenCapture/FakeScreenCapture.h"
#include "support/MediaProbe.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <future>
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
    }
    ~StreamServiceTest() override { platform::ScreenCapture::install(previousCapture); }

    std::shared_ptr<platform::FakeCaptureStream> startDisplay(int step) {
        service.startDisplayStream(Display(display, screens->screens()), step);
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

TEST_F(StreamServiceTest, StopBeforeAnyFrameAndCancelMakeNoCallback) {
    auto stream = startDisplay(6);
    service.stopCapture();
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
    EXPECT_EQ(files().size(), 1u) << "the cancelled step's file stays behind";
    EXPECT_TRUE(reporting.reporter().reports().empty());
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
    EXPECT_TRUE(files().empty());
}

TEST_F(StreamServiceTest, StopOrCancelAfterTheClaimAndBeforeTheStartStartsNothing) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "stop");
        auto before = streams->last();
        ASSERT_TRUE(service.claimStreaming());
        cancel ? service.cancelCapture() : service.stopCapture();
        EXPECT_NO_THROW(startDisplay(8));
        EXPECT_EQ(streams->last(), before) << "no stream was made";
        EXPECT_FALSE(service.isStreaming());
        // The service is free for the next step.
        ASSERT_TRUE(service.claimStreaming());
        startDisplay(9);
        ASSERT_NE(streams->last(), before);
        EXPECT_TRUE(service.isStreaming());
        service.cancelCapture();
    }
}

TEST_F(StreamServiceTest, EveryFailedStartThrowsAndFreesTheService) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    auto failing = platform::screenCaptureError(99, "refused");
    for (const auto& c : std::vector<Case>{
             {"no matching display", [&] { screens->setContent({platform::ShareableContent{}, std::nullopt}); }},
             {"no shareable content", [&] { screens->setContent({std::nullopt, failing}); }},
             {"output refused",
              [&] { streams->setNextStreamSetup([&](platform::FakeCaptureStream& s) { s.failAddOutput(failing); }); }},
             {"start refused",
              [&] { streams->setNextStreamSetup([&](platform::FakeCaptureStream& s) { s.failNextStart(failing); }); }},
         }) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_ANY_THROW(service.startDisplayStream(Display(display, screens->screens()), 9));
        EXPECT_FALSE(service.isStreaming());
        screens->setContent({platform::ShareableContent{{display}, {}}, std::nullopt});
        streams->setNextStreamSetup(nullptr);
    }
    // The service is free for the next step.
    auto stream = startDisplay(10);
    EXPECT_TRUE(stream->isRunning());
    service.cancelCapture();
}

TEST_F(StreamServiceTest, StreamThatStopsByItselfIsReportedAndKeepsTheStepUntilStop) {
    auto stream = startDisplay(11);
    feed(*stream, 0s);
    stream->stopWithError(platform::screenCaptureError(platform::CaptureStreamErrorCode::sourceGone, "gone"));
    auto reports = reporting.reporter().reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].error.code, platform::CaptureStreamErrorCode::sourceGone);
    EXPECT_TRUE(service.isStreaming());
    service.stopCapture();
    ASSERT_TRUE(testing_support::pumpUntil([&] { return finishedCount() == 1; }));
}

TEST_F(StreamServiceTest, FileIsNeverCreatedThroughALink) {
    auto target = dir.path() / "elsewhere";
    std::filesystem::create_symlink(target, dir.path() / "12_2026-01-01T00:00:00Z_quorvane.1111970369");
    auto stream = startDisplay(12);
    feed(*stream, 0s);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(service.hasVideoWriter());
    ASSERT_EQ(reporting.reporter().reports().size(), 1u) << "the failed creation is reported";
    clock->advance(1s);
    feed(*stream, 1s);
    EXPECT_TRUE(service.hasVideoWriter()) << "the next sample tries again under a new name";
    service.cancelCapture();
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
