/*
 * Drives the asset writer end to end, as a recording does: open a descriptor, add one H.264 video
 * input with a pixel buffer adaptor, start writing and a session, append frames at a 30 fps pace,
 * mark the input finished and wait for the finish completion. The Recording helper bundles that
 * sequence. Each test then checks the writer's status, error and frame count, and probes the
 * written file for codec, profile, size, frame count, timing and picture content. Other cases
 * cover refused inputs and frames, failures that must still answer exactly once, and the writer's
 * threads ending when it is dropped.
 */
#include "platform/Media/AssetWriter.h"
#include "support/MediaProbe.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <unistd.h>

using namespace std::chrono_literals;
using platform::AssetWriter;
using platform::MediaTime;

namespace {

constexpr MediaTime kFrame = 33'333'333ns;

// Settings shared by every test: H.264 at the given size, a fixed first compression value of
// 6'000'000, and the chosen profile level, high by default.
platform::VideoOutputSettings settingsFor(int width, int height,
                                          platform::H264ProfileLevel level = platform::H264ProfileLevel::highAutoLevel) {
    return {platform::VideoCodec::h264, width, height, {6'000'000, level}};
}

// One writer with its input and adaptor over a file in a scratch folder.
struct Recording {
    Recording(const std::filesystem::path& file, int width, int height,
              platform::H264ProfileLevel level = platform::H264ProfileLevel::highAutoLevel)
        : path(file) {
        // O_EXCL makes the open fail if the file already exists, so each Recording needs its own
        // fresh path inside a scratch folder.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        writer = std::make_unique<AssetWriter>(fd, file.filename().string(), platform::FileType::mpeg4);
        // The hint gives the input the BGRA pixel layout and the picture size before any frame
        // arrives.
        auto hint = std::make_shared<platform::FormatDescription>(platform::kPixelFormatBGRA,
                                                                  platform::VideoDimensions{width, height});
        input = std::make_shared<platform::AssetWriterInput>(platform::MediaType::video,
                                                             settingsFor(width, height, level), hint);
        // The input must be accepted before it is added, and the adaptor is built last, over the
        // input already attached to the writer.
        EXPECT_TRUE(writer->canAddInput(*input));
        writer->addInput(input);
        adaptor = std::make_unique<platform::PixelBufferAdaptor>(input);
    }

    // Offers each frame once the input is ready, so that none is refused.
    void writeFrames(int count, int width, int height, MediaTime start = 5s) {
        // startWriting must succeed before the session starts. The session begins at start, 5 s by
        // default, so frame times are offsets from that point and not from zero.
        ASSERT_TRUE(writer->startWriting());
        writer->startSessionAtSourceTime(start);
        for (int i = 0; i < count; ++i) {
            // Waiting for readiness before each append keeps any frame from being refused as
            // offered while busy. Frame i is stamped start + i frames; for example, frame 3 lands
            // at 5 s + 100 ms.
            ASSERT_TRUE(testing_support::pumpUntil([&] { return input->isReadyForMoreMediaData(); }));
            ASSERT_TRUE(adaptor->appendPixelBuffer(testing_support::syntheticFrame(width, height, i), start + i * kFrame));
        }
    }

    // Finishes the recording and returns the writer's status once the completion has answered. It
    // waits up to 30 s for the completion, which must run exactly once.
    AssetWriter::Status finish() {
        // answers counts the completion's calls; a second call would also make set_value throw.
        std::promise<std::thread::id> answered;
        auto future = answered.get_future();
        int answers = 0;
        // The input is marked finished before the writer is asked to finish, the same order every
        // test here follows.
        input->markAsFinished();
        writer->finishWriting([&] {
            ++answers;
            answered.set_value(std::this_thread::get_id());
        });
        EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(answers, 1);
        return writer->status();
    }

    // path is kept so the file can be probed after finishing. writer is a unique_ptr so tests can
    // drop it early or move it into a shared owner.
    std::filesystem::path path;
    std::unique_ptr<AssetWriter> writer;
    std::shared_ptr<platform::AssetWriterInput> input;
    std::unique_ptr<platform::PixelBufferAdaptor> adaptor;
};

} // namespace

// Each profile level must show up in the file under its profile name. Twelve frames at 30 fps must
// give twelve packets, twelve decoded frames and a duration of 12/30 = 0.4 s, within 10 ms.
TEST(AssetWriterTest, WritesAPlayableH264FileOfEveryFrameForEachProfile) {
    struct Case {
        platform::H264ProfileLevel level;
        const char* profile;
    };
    for (auto [level, profile] : {Case{platform::H264ProfileLevel::highAutoLevel, "High"},
                                  Case{platform::H264ProfileLevel::mainAutoLevel, "Main"},
                                  Case{platform::H264ProfileLevel::baselineAutoLevel, "Constrained Baseline"}}) {
        SCOPED_TRACE(profile);
        testing_support::ScratchDir dir;
        Recording recording(dir.path() / "step.mp4", 320, 240, level);
        recording.writeFrames(12, 320, 240);
        ASSERT_EQ(recording.finish(), AssetWriter::Status::completed);
        EXPECT_FALSE(recording.writer->error());
        auto probe = testing_support::probeVideo(recording.path);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->codec, "h264");
        EXPECT_EQ(probe->profile, profile);
        EXPECT_EQ(probe->width, 320);
        EXPECT_EQ(probe->height, 240);
        EXPECT_EQ(probe->packets, 12);
        EXPECT_EQ(probe->decodedFrames, 12);
        EXPECT_NEAR(probe->durationSeconds, 12 / 30.0, 0.01);
    }
}

// A 321x179 picture must come out as 322x180, each odd side rounded up to even.
TEST(AssetWriterTest, OneFrameLastsOneFrameAndOddSizesArePadded) {
    testing_support::ScratchDir dir;
    Recording recording(dir.path() / "one.mp4", 321, 179);
    recording.writeFrames(1, 321, 179);
    // The session ends at the only frame's own timestamp, 5 s, so the frames alone give it zero
    // length. The test still expects the file to have a positive duration.
    recording.writer->endSessionAtSourceTime(5s);
    ASSERT_EQ(recording.finish(), AssetWriter::Status::completed);
    auto probe = testing_support::probeVideo(recording.path);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->width, 322);
    EXPECT_EQ(probe->height, 180);
    EXPECT_EQ(probe->decodedFrames, 1);
    EXPECT_GT(probe->durationSeconds, 0.0);
}

// A still screen: repeats of a picture make it last longer and add no frame,
// and the last picture still reaches the end of the session. A repeat of a
// picture the writer never took stands for that picture.
TEST(AssetWriterTest, RepeatsOfAnUnchangedPictureLengthenItInsteadOfAddingFrames) {
    testing_support::ScratchDir dir;
    Recording recording(dir.path() / "still.mp4", 320, 240);
    ASSERT_TRUE(recording.writer->startWriting());
    recording.writer->startSessionAtSourceTime(5s);
    // Each offer waits for readiness and stamps the picture at tick frames after 5 s, so no append
    // is refused for arriving while the encoder is busy.
    auto offer = [&](std::shared_ptr<const platform::PixelBuffer> frame, int tick) {
        ASSERT_TRUE(testing_support::pumpUntil([&] { return recording.input->isReadyForMoreMediaData(); }));
        ASSERT_TRUE(recording.adaptor->appendPixelBuffer(std::move(frame), 5s + tick * kFrame)) << tick;
    };
    std::shared_ptr<const platform::PixelBuffer> first = testing_support::syntheticFrame(320, 240, 0);
    std::shared_ptr<const platform::PixelBuffer> second = testing_support::syntheticFrame(320, 240, 40);
    // Timeline: the first picture at tick 0, then repeats of it for ticks 1 to 29. A repeat of the
    // second picture follows at tick 30, and repeats of that repeat run from tick 31 to 59.
    offer(first, 0);
    for (int tick = 1; tick < 30; ++tick) {
        offer(platform::PixelBuffer::repeating(first), tick);
    }
    // second itself is never appended, only a repeat of it, so the writer must take the repeat as
    // the new picture.
    offer(platform::PixelBuffer::repeating(second), 30);
    for (int tick = 31; tick < 60; ++tick) {
        // A repeat of a repeat must resolve to the same picture as a single repeat.
        offer(platform::PixelBuffer::repeating(platform::PixelBuffer::repeating(second)), tick);
    }
    // Ending the session at tick 59 must make the writer add the last picture again there. That
    // puts a third frame 59/30 ≈ 1.967 s after the first.
    recording.writer->endSessionAtSourceTime(5s + 59 * kFrame);
    ASSERT_EQ(recording.finish(), AssetWriter::Status::completed);

    auto probe = testing_support::probeVideo(recording.path);
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->decodedFrames, 3) << "the first picture, the second, and the second once more at the end";
    // The second picture starts 30 ticks in, 30/30 = 1 s after the first. The whole file must last
    // 60 ticks at 30 fps, which is 2 s.
    EXPECT_NEAR(probe->frameSeconds[1] - probe->frameSeconds[0], 1.0, 0.002);
    EXPECT_NEAR(probe->frameSeconds[2] - probe->frameSeconds[0], 59 / 30.0, 0.002);
    EXPECT_NEAR(probe->durationSeconds, 2.0, 0.01) << "as long as 60 frames at the capture's pace";
    // Centre luma tells the pictures apart: the first must differ from the second, and the closing
    // frame must match the second.
    EXPECT_NE(probe->centreLuma[0], probe->centreLuma[1]);
    EXPECT_EQ(probe->centreLuma[1], probe->centreLuma[2]);
}

// A 1920x1080 frame is large enough that 40 appends made without waiting outpace the encoder.
TEST(AssetWriterTest, RefusesFramesItCannotPlaceAndDropsThoseOfferedWhileBusy) {
    testing_support::ScratchDir dir;
    Recording recording(dir.path() / "busy.mp4", 1920, 1080);
    auto frame = testing_support::syntheticFrame(1920, 1080, 0);
    // Before writing starts nothing is ready.
    EXPECT_FALSE(recording.input->isReadyForMoreMediaData());
    // Before startWriting the adaptor refuses any frame.
    EXPECT_FALSE(recording.adaptor->appendPixelBuffer(frame, 5s));
    ASSERT_TRUE(recording.writer->startWriting());
    // A second startWriting on a writer already writing fails.
    EXPECT_FALSE(recording.writer->startWriting());
    recording.writer->startSessionAtSourceTime(5s);
    EXPECT_FALSE(recording.adaptor->appendPixelBuffer(frame, 4s)) << "before the session";
    EXPECT_FALSE(recording.adaptor->appendPixelBuffer(testing_support::syntheticFrame(64, 64, 0), 5s)) << "wrong size";

    int accepted = 0;
    int refused = 0;
    // The burst ignores readiness, so appends made while the encoder is busy are refused, not
    // queued. accepted counts the frames that must reach the file.
    for (int i = 0; i < 40; ++i) {
        (recording.adaptor->appendPixelBuffer(frame, 5s + i * kFrame) ? accepted : refused)++;
    }
    EXPECT_GT(refused, 0) << "a burst faster than the encoder loses frames instead of queueing them";
    // 5 s is not later than the last accepted time, so the frame is refused.
    EXPECT_FALSE(recording.adaptor->appendPixelBuffer(frame, 5s)) << "time must move forward";
    ASSERT_EQ(recording.finish(), AssetWriter::Status::completed);
    // framesWritten and the decoded count must both equal accepted, so refused frames leave
    // nothing in the file.
    EXPECT_EQ(recording.writer->framesWritten(), accepted);
    auto probe = testing_support::probeVideo(recording.path);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->decodedFrames, accepted);
}

// Covers three ways a file cannot be completed. In each, the completion must still run exactly
// once, the status must end as failed, and the error must carry a description.
TEST(AssetWriterTest, FinishFailsWhenTheFileIsNotCompletedCleanly) {
    struct Case {
        const char* name;
        std::function<int(const std::filesystem::path&)> open;
        int frames;
        bool start;
    };
    auto scratchFile = [](const std::filesystem::path& dir) {
        return ::open((dir / "f.mp4").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    };
    // Writes to /dev/full fail with ENOSPC, so the file header cannot be written.
    auto fullDevice = [](const std::filesystem::path&) { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); };
    // frames is 0 in every case, so the append loop never runs. "no frame" starts writing and a
    // session but appends nothing, and the other two never start.
    for (const auto& c : {Case{"device full", fullDevice, 0, false}, Case{"no frame", scratchFile, 0, true},
                          Case{"never started", scratchFile, 0, false}}) {
        SCOPED_TRACE(c.name);
        testing_support::ScratchDir dir;
        AssetWriter writer(c.open(dir.path()), "f.mp4", platform::FileType::mpeg4);
        // A null hint: no format description is given ahead of the frames.
        auto input = std::make_shared<platform::AssetWriterInput>(platform::MediaType::video, settingsFor(64, 64),
                                                                  nullptr);
        writer.addInput(input);
        platform::PixelBufferAdaptor adaptor(input);
        if (c.start) {
            ASSERT_TRUE(writer.startWriting());
            writer.startSessionAtSourceTime(0s);
        } else if (c.name == std::string("device full")) {
            EXPECT_FALSE(writer.startWriting()) << "the header cannot be written";
            EXPECT_FALSE(input->isReadyForMoreMediaData());
        }
        for (int i = 0; i < c.frames; ++i) {
            ASSERT_TRUE(testing_support::pumpUntil([&] { return input->isReadyForMoreMediaData(); }));
            adaptor.appendPixelBuffer(testing_support::syntheticFrame(64, 64, i), i * kFrame);
        }
        std::promise<void> answered;
        int answers = 0;
        writer.finishWriting([&] {
            ++answers;
            answered.set_value();
        });
        ASSERT_EQ(answered.get_future().wait_for(30s), std::future_status::ready);
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(writer.status(), AssetWriter::Status::failed);
        ASSERT_TRUE(writer.error());
        EXPECT_FALSE(writer.error()->description.empty());
    }
}

TEST(AssetWriterTest, RefusesInputsItCannotEncode) {
    testing_support::ScratchDir dir;
    int fd = ::open((dir.path() / "x.mp4").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    AssetWriter writer(fd, "x.mp4", platform::FileType::mpeg4);
    // A zero width makes the input one the writer cannot encode.
    platform::AssetWriterInput empty(platform::MediaType::video, settingsFor(0, 480), nullptr);
    EXPECT_FALSE(writer.canAddInput(empty));
    auto good = std::make_shared<platform::AssetWriterInput>(platform::MediaType::video, settingsFor(64, 64), nullptr);
    EXPECT_TRUE(writer.canAddInput(*good));
    writer.addInput(good);
    // After one video input is added, even the same input is refused again.
    EXPECT_FALSE(writer.canAddInput(*good)) << "one video track per file";
    // Dropping a writer that is still writing stops it without an answer.
    ASSERT_TRUE(writer.startWriting());
}

// A writer dropped while it writes ends its encoder's threads before it is
// gone, also while its input is still held (a composer keeps its input): no
// thread it started outlives it.
TEST(AssetWriterTest, ADroppedWriterLeavesNoThreadBehind) {
    testing_support::ScratchDir dir;
    // The thread count before the recording is the baseline. After the reset it must be no higher,
    // so every thread the writer and its encoder started has ended by the time the writer is
    // destroyed.
    const std::size_t before = testing_support::threadCount();
    Recording recording(dir.path() / "dropped.mp4", 64, 64);
    recording.writeFrames(2, 64, 64);
    EXPECT_GT(testing_support::threadCount(), before) << "the writer and its encoder run threads";
    // Only the writer is destroyed; recording still holds the input and adaptor.
    recording.writer.reset();
    EXPECT_LE(testing_support::threadCount(), before);
}

// The completion may hold the last reference to the writer (a video step's
// composer does): finishing must not touch the writer once the writer's
// thread may run the completion. A sanitizer build sees the use after free
// otherwise; the frames still queued keep the writer's thread busy, so it
// takes the finish without waiting to be woken.
TEST(AssetWriterTest, TheCompletionMayReleaseTheWriter) {
    testing_support::ScratchDir dir;
    // Eight rounds repeat the handover, since the completion's timing against finishWriting varies
    // from run to run.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        Recording recording(dir.path() / ("r" + std::to_string(round) + ".mp4"), 64, 64);
        recording.writeFrames(3, 64, 64);
        std::promise<AssetWriter::Status> answered;
        // The raw pointer is taken before ownership moves into the completion. Once finishWriting
        // holds the lambda, the completion owns the only reference, and the test never uses writer
        // again.
        auto* writer = recording.writer.get();
        std::shared_ptr<AssetWriter> owner(std::move(recording.writer));
        recording.input->markAsFinished();
        writer->finishWriting([owner = std::move(owner), &answered]() mutable {
            // status is read before the reset, because the reset may destroy the writer on the
            // thread running the completion.
            answered.set_value(owner->status());
            owner.reset();
        });
        auto future = answered.get_future();
        ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(future.get(), AssetWriter::Status::completed);
    }
}
