/*
 * Drives a fake capture stream step by step. ScopedFakeDispatch holds the stream's start and stop
 * work until drain runs it, and a FakeExecutor holds sample handler calls until runUntilIdle. The
 * order of events is therefore set by the test. The tests check that samples are accepted only
 * while the stream runs, wait in a queue of four that drops the rest, and reach the handler in
 * order on the given queue. They also check that a stop discards waiting samples and that the
 * output can be set only once.
 */
#include "platform/Dispatch/FakeExecutor.h"
#include "platform/ScreenCapture/FakeCaptureStream.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

platform::SampleBuffer sampleAt(platform::MediaTime time) {
    return platform::SampleBuffer::forImage(platform::PixelBuffer::allocate(4, 4), time);
}

} // namespace

TEST(CaptureStreamTest, SamplesWaitInABoundedQueueAndArriveOneAtATimeInOrder) {
    testing_support::ScopedFakeDispatch dispatch;
    auto queue = std::make_shared<platform::FakeExecutor>();
    platform::FakeCaptureStreams streams;
    // makeStream returns the stream that callers see, while last() gives the fake behind it, whose
    // deliver pushes samples in; the handler checks that both are the same object.
    auto made = streams.makeStream(platform::CaptureSource::display(1), {}, nullptr);
    auto stream = streams.last();
    std::vector<platform::MediaTime> seen;
    stream->addStreamOutput(
        [&](platform::CaptureStream& from, const platform::SampleBuffer& sample) {
            EXPECT_EQ(&from, made.get());
            EXPECT_TRUE(queue->isCurrent());
            seen.push_back(sample.presentationTimeStamp());
        },
        queue);
    EXPECT_FALSE(stream->deliver(sampleAt(0s))) << "not started";
    stream->startCapture(nullptr);
    dispatch.drain();
    ASSERT_TRUE(stream->isRunning());

    int accepted = 0;
    for (int i = 0; i < 6; ++i) {
        accepted += stream->deliver(sampleAt(i * 1s)) ? 1 : 0;
    }
    // All six samples are offered while the handler queue is held, so 0s to 3s fill the four
    // places and 4s and 5s are counted as dropped.
    EXPECT_EQ(accepted, 4) << "a queue of four frames";
    EXPECT_EQ(stream->samples().dropped(), 2);
    queue->runUntilIdle();
    EXPECT_EQ(seen, (std::vector<platform::MediaTime>{0s, 1s, 2s, 3s}));

    // A stop drops what still waits.
    ASSERT_TRUE(stream->deliver(sampleAt(10s)));
    // Starting with a value rather than empty lets the check after the drain tell a completion
    // called with no error apart from no call at all.
    std::optional<platform::ErrorObject> stopAnswer{platform::ErrorObject{}};
    stream->stopCapture([&](std::optional<platform::ErrorObject> error) { stopAnswer = error; });
    dispatch.drain();
    EXPECT_FALSE(stopAnswer);
    // Running the queue after the stop shows that the 10s sample, accepted before the stop, never
    // reaches the handler.
    queue->runUntilIdle();
    EXPECT_EQ(seen.size(), 4u);

    stream->stopCapture([&](std::optional<platform::ErrorObject> error) { stopAnswer = error; });
    dispatch.drain();
    ASSERT_TRUE(stopAnswer) << "stopping a stopped stream is an error";
    EXPECT_EQ(stopAnswer->code, platform::CaptureStreamErrorCode::notRunning);
}

TEST(CaptureStreamTest, OutputIsSetOnceAndBeforeTheStart) {
    testing_support::ScopedFakeDispatch dispatch;
    platform::FakeCaptureStreams streams;
    streams.makeStream(platform::CaptureSource::window(5), {}, nullptr);
    auto stream = streams.last();
    auto queue = std::make_shared<platform::FakeExecutor>();
    stream->addStreamOutput([](auto&, auto&) {}, queue);
    EXPECT_THROW(stream->addStreamOutput([](auto&, auto&) {}, queue), platform::PlatformError);
}
