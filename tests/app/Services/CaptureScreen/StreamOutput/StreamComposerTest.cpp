/*
 * Tests StreamComposer and outputSettings. outputSettings maps each VideoQuality to a bit rate and
 * an H.264 profile for a given size. A composer is given a step number, a path, an already-open
 * file descriptor and a serial queue. It must have setupInput called, with a format taken from the
 * first sample, before any append. append runs on that queue. finish must answer exactly once,
 * with a VideoStepItem or an exception_ptr. The failure cases also count the reports they send.
 */
#include "Services/CaptureScreen/StreamOutput/StreamComposer.h"
#include "platform/Dispatch/SerialQueue.h"
#include "support/MediaProbe.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <future>
#include <iterator>

using namespace std::chrono_literals;
using Case = StreamComposer::ComposeError::Case;

TEST(VideoQualityTest, OutputSettingsPerQuality) {
    struct Row {
        VideoQuality quality;
        std::int64_t bitRate;
        platform::H264ProfileLevel level;
    };
    for (auto row : {Row{VideoQuality::low, 1'500'000, platform::H264ProfileLevel::baselineAutoLevel},
                     Row{VideoQuality::normal, 3'000'000, platform::H264ProfileLevel::mainAutoLevel},
                     Row{VideoQuality::high, 6'000'000, platform::H264ProfileLevel::highAutoLevel}}) {
        auto settings = outputSettings(row.quality, {2880, 1800});
        EXPECT_EQ(settings, (platform::VideoOutputSettings{platform::VideoCodec::h264, 2880, 1800,
                                                           {row.bitRate, row.level}}));
    }
}

namespace {

struct StreamComposerTest : ::testing::Test {
    // O_EXCL makes the open fail if the name already exists, so each composer in one test needs
    // its own name. Each call overwrites path, so later checks look at the newest composer's file.
    std::shared_ptr<StreamComposer> makeComposer(int step, const std::string& name = "7_step_quorvane.mp4") {
        path = dir.path() / name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return std::make_shared<StreamComposer>(step, path, fd, VideoQuality::high, queue);
    }

    static platform::SampleBuffer frame(int width, int height, int index, platform::MediaTime at) {
        return platform::SampleBuffer::forImage(testing_support::syntheticFrame(width, height, index), at);
    }

    // The output size comes from the first sample's dimensions and the quality from the composer,
    // which is always high here; that is why the probe reports the High profile.
    void setUp(StreamComposer& composer, const platform::SampleBuffer& first) {
        auto format = first.formatDescription();
        composer.setupInput(format, outputSettings(composer.composeQuality(), format->dimensions()));
    }

    // Runs a block on the stream's queue and waits for it.
    void onQueue(const std::function<void()>& block) { queue->sync(block); }

    // The promise is set only on the first answer, so a second answer cannot throw from set_value.
    // The 20 ms wait after that first answer gives a late second answer time to land and be caught
    // by the count check.
    StreamComposer::FinishResult finish(StreamComposer& composer) {
        std::promise<StreamComposer::FinishResult> answer;
        auto answered = answer.get_future();
        std::atomic<int> answers{0};
        composer.finish([&](StreamComposer::FinishResult result) {
            if (answers++ == 0) {
                answer.set_value(std::move(result));
            }
        });
        EXPECT_EQ(answered.wait_for(30s), std::future_status::ready);
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(answers.load(), 1);
        return answered.get();
    }

    testing_support::ScratchDir dir;
    std::filesystem::path path;
    std::shared_ptr<platform::SerialQueue> queue = std::make_shared<platform::SerialQueue>("stream");
};

} // namespace

TEST_F(StreamComposerTest, OneFrameStepIsAPlayableVideoCarryingItsNumberAndSize) {
    auto composer = makeComposer(7);
    // The frame is stamped at 12 s; latestSampleBuffer still returns that timestamp after finish.
    auto first = frame(640, 360, 0, 12s);
    onQueue([&] {
        setUp(*composer, first);
        composer->append(first);
    });
    auto result = finish(*composer);
    ASSERT_TRUE(std::holds_alternative<VideoStepItem>(result));
    const auto& item = std::get<VideoStepItem>(result);
    EXPECT_EQ(item.eventStep, 7);
    EXPECT_EQ(item.width, 640);
    EXPECT_EQ(item.height, 360);
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> onDisk((std::istreambuf_iterator<char>(file)), {});
    // The file's bytes are compared once before removing it and once after, so the item's data
    // must still give the same bytes after the path is gone.
    EXPECT_EQ(item.data.copy(), onDisk) << "the item carries the whole file, which stays in place";
    EXPECT_TRUE(item.data.isFile()) << "a step is sent from its file, never read into memory whole";
    auto probe = testing_support::probeVideo(path);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->codec, "h264");
    EXPECT_EQ(probe->profile, "High");
    EXPECT_EQ(probe->decodedFrames, 1);
    EXPECT_GT(probe->durationSeconds, 0.0);
    EXPECT_EQ(composer->latestSampleBuffer()->presentationTimeStamp(), 12s);
    std::filesystem::remove(path);
    EXPECT_EQ(item.data.copy(), onDisk) << "clearing the step files takes nothing from a step still held";
}

// Six frames, 33 ms apart, each followed 10 ms later by a sample with no image and no format. The
// latest sample must stay the last frame, at 1 s + 165 ms, with its image, so these samples never
// replace it, and all 6 frames are decoded.
TEST_F(StreamComposerTest, StatusOnlySamplesLeaveNoGapAndNoError) {
    auto composer = makeComposer(3);
    auto first = frame(320, 240, 0, 1s);
    onQueue([&] { setUp(*composer, first); });
    for (int i = 0; i < 6; ++i) {
        auto at = 1s + i * 33ms;
        onQueue([&] {
            composer->append(frame(320, 240, i, at));
            composer->append(platform::SampleBuffer(nullptr, nullptr, at + 10ms));
        });
        // Frames at the capture's pace: the encoder has room for each.
        std::this_thread::sleep_for(40ms);
    }
    EXPECT_EQ(composer->latestSampleBuffer()->presentationTimeStamp(), 1s + 5 * 33ms);
    EXPECT_TRUE(composer->latestSampleBuffer()->imageBuffer());
    auto result = finish(*composer);
    ASSERT_TRUE(std::holds_alternative<VideoStepItem>(result));
    auto probe = testing_support::probeVideo(path);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->decodedFrames, 6);
}

// append is called off the queue and without setupInput. It must throw videoInputNotReady, which
// has code 1 in its own domain.
TEST_F(StreamComposerTest, AppendBeforeSetupThrows) {
    auto composer = makeComposer(1);
    try {
        composer->append(frame(16, 16, 0, 0s));
        FAIL() << "no error";
    } catch (const StreamComposer::ComposeError& error) {
        EXPECT_EQ(error.errorCase(), Case::videoInputNotReady);
        EXPECT_EQ(error.domain(), "StreamComposer.ComposeError");
        EXPECT_EQ(error.code(), 1);
    }
}

// One reporter counts across all four cases. The first case adds 1 report. The third expects a
// total of 3, so the second and third add 1 each. The final check shows the case with no frame
// adds none.
TEST_F(StreamComposerTest, FinishFailuresAnswerOnceWithoutAnItem) {
    testing_support::ScopedRecordingReporter reporting;
    {
        SCOPED_TRACE("file gone before it is read back: reported once");
        auto composer = makeComposer(2);
        auto first = frame(64, 64, 0, 0s);
        onQueue([&] {
            setUp(*composer, first);
            composer->append(first);
            // The file is removed on the queue after the append and before finish, so the file is
            // gone when finish tries to read it back.
            std::filesystem::remove(path);
        });
        auto result = finish(*composer);
        EXPECT_TRUE(std::holds_alternative<std::exception_ptr>(result));
        auto reports = reporting.reporter().reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].extras["file"], "Services/CaptureScreen/StreamOutput/StreamComposer");
    }
    {
        SCOPED_TRACE("file replaced by a link: not followed");
        auto composer = makeComposer(2, "linked.mp4");
        auto first = frame(64, 64, 0, 0s);
        onQueue([&] {
            setUp(*composer, first);
            composer->append(first);
            std::filesystem::remove(path);
            // The step path now points at a system file; finish must fail rather than read through
            // the link.
            std::filesystem::create_symlink("/etc/passwd", path);
        });
        EXPECT_TRUE(std::holds_alternative<std::exception_ptr>(finish(*composer)));
    }
    {
        SCOPED_TRACE("an input the writer could not take: the writer never starts");
        auto composer = makeComposer(4, "bad.mp4");
        // A 0x0 BGRA format, used both as the input hint and on a sample with no image, which the
        // writer is expected to reject.
        auto hint = std::make_shared<platform::FormatDescription>(platform::kPixelFormatBGRA,
                                                                  platform::VideoDimensions{0, 0});
        onQueue([&] {
            composer->setupInput(hint, outputSettings(VideoQuality::high, {0, 0}));
            composer->append(platform::SampleBuffer(nullptr, hint, 0s));
        });
        auto result = finish(*composer);
        ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(result));
        EXPECT_THROW(std::rethrow_exception(std::get<std::exception_ptr>(result)), platform::PlatformError);
        EXPECT_FALSE(std::filesystem::exists(path)) << "a failed step's file goes at once";
        EXPECT_EQ(reporting.reporter().reports().size(), 3u) << "a writer failure is reported once";
    }
    {
        SCOPED_TRACE("no frame ever came: the empty file goes, nothing more is reported");
        // finish with no setup and no frame fails with a ComposeError and removes the empty file.
        auto composer = makeComposer(5, "empty.mp4");
        auto result = finish(*composer);
        ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(result));
        EXPECT_THROW(std::rethrow_exception(std::get<std::exception_ptr>(result)), StreamComposer::ComposeError);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_EQ(reporting.reporter().reports().size(), 3u);
}
