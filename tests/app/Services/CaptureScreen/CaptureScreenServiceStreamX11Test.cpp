#include "Services/CaptureScreen/CaptureScreenService.h"
#include "platform/ScreenCapture/X11CaptureStream.h"
#include "platform/ScreenCapture/X11ScreenCapture.h"
#include "support/MediaProbe.h"
#include "support/TestEnvironment.h"
#include "support/X11TestDesktop.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A full-screen window whose picture changes every 20 ms: a bar sweeps across
// a background that shifts colour.
class MovingPicture {
public:
    MovingPicture() {
        connection_ = xcb_connect(nullptr, nullptr);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        std::uint32_t values[] = {screen_->black_pixel, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, screen_->width_in_pixels,
                          screen_->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, window_, 0, nullptr);
        xcb_flush(connection_);
        painter_ = std::thread([this] { paint(); });
    }
    ~MovingPicture() {
        running_ = false;
        painter_.join();
        xcb_destroy_window(connection_, window_);
        xcb_disconnect(connection_);
    }

private:
    void paint() {
        int width = screen_->width_in_pixels;
        int height = screen_->height_in_pixels;
        for (int frame = 0; running_; ++frame) {
            std::uint32_t background = static_cast<std::uint32_t>((frame * 5) % 256) << 8 | 0x200000;
            xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &background);
            xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
            xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &all);
            std::uint32_t white = 0xffffff;
            xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &white);
            xcb_rectangle_t bar{static_cast<std::int16_t>((frame * 37) % width), 0, 120,
                                static_cast<std::uint16_t>(height)};
            xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &bar);
            xcb_flush(connection_);
            std::this_thread::sleep_for(20ms);
        }
    }

    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
    xcb_window_t window_;
    xcb_gcontext_t gc_;
    std::atomic<bool> running_{true};
    std::thread painter_;
};

// The live streams, counting the samples they hand to the service, so a test
// waits for frames rather than for a time a loaded machine may not keep.
class CountingStreams : public platform::CaptureStreams {
public:
    std::shared_ptr<platform::CaptureStream> makeStream(const platform::CaptureSource& source,
                                                        const platform::StreamConfiguration& configuration,
                                                        platform::StreamStopHandler stopHandler) override {
        return std::make_shared<Counting>(inner_.makeStream(source, configuration, std::move(stopHandler)), handled_);
    }
    int handled() const { return handled_->count.load(); }
    // Samples with a picture of their own (not repeats of an unchanged one).
    int pictures() const { return handled_->pictures.load(); }
    // Time from the first sample handled to the last one so far.
    double seconds() const {
        return std::chrono::duration<double>(platform::MediaTime(handled_->last.load() - handled_->first.load())).count();
    }

private:
    struct Handled {
        std::atomic<int> count{0};
        std::atomic<int> pictures{0};
        std::atomic<std::int64_t> first{0};
        std::atomic<std::int64_t> last{0};
    };
    struct Counting : platform::CaptureStream {
        Counting(std::shared_ptr<platform::CaptureStream> stream, std::shared_ptr<Handled> count)
            : inner(std::move(stream)), handled(std::move(count)) {}
        void addStreamOutput(platform::StreamSampleHandler handler, std::shared_ptr<platform::Executor> queue) override {
            inner->addStreamOutput(
                [handler = std::move(handler), handled = handled](platform::CaptureStream& from,
                                                                  const platform::SampleBuffer& sample) {
                    handler(from, sample);
                    auto time = sample.presentationTimeStamp().count();
                    if (handled->count == 0) {
                        handled->first = time;
                    }
                    handled->last = time;
                    if (sample.imageBuffer() && !sample.imageBuffer()->repeatedFrame()) {
                        ++handled->pictures;
                    }
                    ++handled->count;
                },
                std::move(queue));
        }
        void startCapture(platform::StreamCompletion completion) override { inner->startCapture(std::move(completion)); }
        void stopCapture(platform::StreamCompletion completion) override { inner->stopCapture(std::move(completion)); }

        std::shared_ptr<platform::CaptureStream> inner;
        std::shared_ptr<Handled> handled;
    };

    platform::X11CaptureStreams inner_;
    std::shared_ptr<Handled> handled_ = std::make_shared<Handled>();
};

// A full-screen window of one colour; fill() repaints it and waits until the
// server has drawn it.
class StillPicture {
public:
    explicit StillPicture(std::uint32_t colour) {
        connection_ = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        width_ = screen->width_in_pixels;
        height_ = screen->height_in_pixels;
        window_ = xcb_generate_id(connection_);
        std::uint32_t values[] = {colour, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, width_, height_, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, window_, 0, nullptr);
        xcb_map_window(connection_, window_);
        sync();
    }
    ~StillPicture() {
        xcb_destroy_window(connection_, window_);
        xcb_disconnect(connection_);
    }
    void fill(std::uint32_t colour) {
        xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &colour);
        xcb_rectangle_t all{0, 0, width_, height_};
        xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &all);
        sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_;
    std::uint16_t width_ = 0;
    std::uint16_t height_ = 0;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
};

// Waits for the step the stop ends and probes the one file it wrote.
struct FinishedStep {
    VideoStepItem item;
    std::filesystem::path file;
    std::optional<testing_support::VideoProbe> probe;
};

std::optional<FinishedStep> finishedStep(std::promise<VideoStepItem>& finished, const std::filesystem::path& directory) {
    auto answer = finished.get_future();
    if (answer.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "the step never finished";
        return std::nullopt;
    }
    auto files = std::vector<std::filesystem::path>(std::filesystem::directory_iterator(directory), {});
    if (files.size() != 1u) {
        ADD_FAILURE() << files.size() << " files written";
        return std::nullopt;
    }
    return FinishedStep{answer.get(), files[0], testing_support::probeVideo(files[0])};
}

} // namespace

TEST(CaptureScreenServiceStreamX11Test, TwoSecondDisplayStreamIsAPlayableVideoOfTheDisplaysSize) {
    auto capture = platform::X11ScreenCapture::connect();
    ASSERT_TRUE(capture);
    auto previous = platform::ScreenCapture::install(capture);
    MovingPicture picture;
    testing_support::ScratchDir dir;
    auto streams = std::make_shared<CountingStreams>();
    CaptureScreenService service({nullptr, streams, dir.path()});
    std::promise<VideoStepItem> finished;
    service.setVideoStepCaptureFinish([&](VideoStepItem item) { finished.set_value(std::move(item)); });

    auto content = capture->shareableContent(false, false);
    ASSERT_TRUE(content.content && !content.content->displays.empty());
    Display display(content.content->displays.front());
    service.startDisplayStream(display, 1);
    // Frames for about two seconds at the stream's rate; longer on a loaded
    // machine, which grabs fewer per second.
    ASSERT_TRUE(testing_support::pumpUntil([&] { return streams->handled() >= 60; }, std::chrono::minutes(2)));
    service.stopCapture();
    auto step = finishedStep(finished, dir.path());
    ASSERT_TRUE(step && step->probe);
    const auto& item = step->item;
    const auto& probe = step->probe;
    EXPECT_EQ(probe->codec, "h264");
    EXPECT_EQ(probe->profile, "High");
    EXPECT_EQ(probe->width, 1920);
    EXPECT_EQ(probe->height, 1080);
    EXPECT_EQ(item.width, 1920);
    EXPECT_EQ(item.height, 1080);
    EXPECT_EQ(item.eventStep, 1);
    // A frame the encoder has no room for is dropped, not waited for, so a
    // busy machine writes fewer of the 60 (the rate is measured in bench/).
    EXPECT_GE(probe->decodedFrames, 2);
    EXPECT_EQ(probe->decodedFrames, probe->packets);
    // 60 frames at no more than 30 a second: from the first to the stop at
    // least about two seconds passed.
    EXPECT_GT(probe->durationSeconds, 1.0);
    EXPECT_EQ(item.data.size(), std::filesystem::file_size(step->file));
    platform::ScreenCapture::install(previous);
}

// A still display: the step's file holds only the pictures that differ, yet
// plays as long as the ticks it was recorded over, and a change after the
// stillness is in it.
TEST(CaptureScreenServiceStreamX11Test, AStillDisplayGivesAShortFileOfTheRightLengthThatKeepsAChange) {
    auto capture = platform::X11ScreenCapture::connect();
    ASSERT_TRUE(capture);
    auto previous = platform::ScreenCapture::install(capture);
    StillPicture picture(0x202020);
    testing_support::ScratchDir dir;
    auto streams = std::make_shared<CountingStreams>();
    CaptureScreenService service({nullptr, streams, dir.path()});
    std::promise<VideoStepItem> finished;
    service.setVideoStepCaptureFinish([&](VideoStepItem item) { finished.set_value(std::move(item)); });
    auto content = capture->shareableContent(false, false);
    ASSERT_TRUE(content.content && !content.content->displays.empty());
    service.startDisplayStream(Display(content.content->displays.front()), 1);

    ASSERT_TRUE(testing_support::pumpUntil([&] { return streams->handled() >= 30; }, std::chrono::minutes(2)));
    picture.fill(0xffffff);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return streams->pictures() >= 2; }, std::chrono::minutes(2)));
    int handled = streams->handled();
    ASSERT_TRUE(
        testing_support::pumpUntil([&] { return streams->handled() >= handled + 30; }, std::chrono::minutes(2)));
    service.stopCapture();
    double span = streams->seconds();
    auto step = finishedStep(finished, dir.path());
    ASSERT_TRUE(step && step->probe);
    const auto& item = step->item;
    const auto& probe = step->probe;
    EXPECT_EQ(streams->pictures(), 2) << "nothing else drew on the display";
    ASSERT_EQ(probe->decodedFrames, 3) << "the dark picture, the white one, and the white one again at the end";
    EXPECT_LT(probe->centreLuma.front(), 60);
    EXPECT_GT(probe->centreLuma.back(), 220);
    // The last sample handled before the stop may or may not have made it in.
    EXPECT_NEAR(probe->durationSeconds, span + 1 / 30.0, 1 / 30.0 + 0.01);
    EXPECT_GT(span, 1.5) << "60 ticks at no more than 30 a second";
    EXPECT_EQ(item.data.size(), std::filesystem::file_size(step->file));
    platform::ScreenCapture::install(previous);
}

// A window step ended at once, as a click right after a key ends it: its
// stream has given no frame yet, and the step is still a playable clip of the
// window, of the size its stream would have had.
TEST(CaptureScreenServiceStreamX11Test, AWindowStepStoppedAtOnceIsStillAPlayableClip) {
    auto capture = platform::X11ScreenCapture::connect();
    ASSERT_TRUE(capture);
    auto previous = platform::ScreenCapture::install(capture);
    testing_support::X11ColourWindow window({.x = 50, .y = 60, .width = 320, .height = 200, .rgb = 0x3060c0});

    std::optional<platform::ShareableWindow> recorded;
    ASSERT_TRUE(testing_support::pumpUntil([&] {
        auto content = capture->shareableContent(false, true);
        for (const auto& candidate : content.content ? content.content->windows : std::vector<platform::ShareableWindow>{}) {
            if (candidate.windowID == window.id()) {
                recorded = candidate;
            }
        }
        return recorded.has_value();
    }));
    testing_support::ScratchDir dir;
    CaptureScreenService service({nullptr, std::make_shared<platform::X11CaptureStreams>(), dir.path()});
    std::promise<VideoStepItem> finished;
    service.setVideoStepCaptureFinish([&](VideoStepItem item) { finished.set_value(std::move(item)); });
    auto size = CaptureScreenService::windowCaptureSize(*recorded);

    service.startWindowStream(*recorded, 5);
    service.stopCapture();
    auto step = finishedStep(finished, dir.path());
    ASSERT_TRUE(step && step->probe);
    EXPECT_EQ(step->item.eventStep, 5);
    EXPECT_EQ(step->probe->codec, "h264");
    EXPECT_GE(step->probe->decodedFrames, 1);
    EXPECT_EQ(step->probe->width, static_cast<int>(size.width));
    EXPECT_EQ(step->probe->height, static_cast<int>(size.height));
    EXPECT_EQ(step->item.width, step->probe->width);
    EXPECT_EQ(step->item.height, step->probe->height);
    platform::ScreenCapture::install(previous);
}
