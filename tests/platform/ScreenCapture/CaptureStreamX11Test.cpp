/*
 * Runs capture streams of the X11 backend against a live X server. One stream captures a display
 * described by a fake screen list; others capture windows that the tests create over their own xcb
 * connection. Collector records each delivered sample on a serial queue and flags calls that
 * overlap or run off that queue. PlainWindow makes solid windows and waits for the server after
 * each request, and await turns a start or stop completion into a blocking call. The tests check
 * frame size, format, timestamps and rate, stopping with sourceGone when the source disappears,
 * repeated frames while nothing is drawn, and capture with shared memory switched off.
 */
#include "platform/Dispatch/SerialQueue.h"
#include "platform/ScreenCapture/FakeScreenCapture.h"
#include "platform/ScreenCapture/X11CaptureStream.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <future>

using namespace std::chrono_literals;

namespace {

// Screens as the X11 backend would list Xvfb's one screen: display 1 at the root's origin.
std::shared_ptr<platform::FakeScreenCapture> xvfbScreens() {
    auto capture = std::make_shared<platform::FakeScreenCapture>();
    // The coordinate space and the content list describe the same 1920x1080 display with id 1 at
    // the origin and scale 1, so display 1 covers the whole root window.
    capture->setCoordinateSpace(platform::CoordinateSpace({0, 0, 1920, 1080}, 1.0));
    capture->setContent({platform::ShareableContent{{{1, 1920, 1080, {0, 0, 1920, 1080}}}, {}}, std::nullopt});
    return capture;
}

// One entry per delivered sample, filled in while the sample is still in hand, so the frame itself
// need not be kept after the handler returns.
struct Seen {
    int width = 0;
    int height = 0;
    std::uint32_t subtype = 0;
    platform::MediaTime time{};
    // The first byte of the pixel at each probe point, left 0 when the probe lies outside the
    // frame.
    std::uint8_t blueAt[2] = {};
    // True when the image points to an earlier picture through repeatedFrame instead of carrying a
    // new grab.
    bool repeat = false;
};

// Notes what a stream delivers (frames are let go at once: the stream has
// only so many) and checks it comes one at a time on its queue.
struct Collector {
    // The default probes at x 10 and x 390 on row 150 suit the 402x302 window test; other tests
    // move the first probe.
    std::pair<int, int> probe[2] = {{10, 150}, {390, 150}};
    std::shared_ptr<platform::SerialQueue> queue = std::make_shared<platform::SerialQueue>("test.stream");
    std::mutex mutex;
    std::vector<Seen> samples;
    // Counts handler calls in progress, so a call that starts while another is still running can
    // be detected.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> offQueue{false};

    platform::StreamSampleHandler handler() {
        return [this](platform::CaptureStream&, const platform::SampleBuffer& sample) {
            // The post-increment yields the count from before this call, so only a call that finds
            // another still inside sets overlapped.
            if (inside++ > 0) {
                overlapped = true;
            }
            if (!queue->isCurrent()) {
                offQueue = true;
            }
            // The short sleep keeps each call open long enough that a second, concurrent call
            // would overlap it and be flagged.
            std::this_thread::sleep_for(2ms);
            {
                std::lock_guard lock(mutex);
                const auto& image = *sample.imageBuffer();
                Seen seen{image.width(), image.height(), sample.formatDescription()->mediaSubType(),
                          sample.presentationTimeStamp(), {}, image.repeatedFrame() != nullptr};
                for (int i = 0; i < 2; ++i) {
                    auto [x, y] = probe[i];
                    if (x < image.width() && y < image.height()) {
                        // The offset steps rows by bytesPerRow, which may exceed width times four,
                        // and columns by four bytes per BGRA pixel, keeping byte 0 of that pixel.
                        seen.blueAt[i] = image.data()[y * image.bytesPerRow() + x * 4];
                    }
                }
                samples.push_back(seen);
            }
            --inside;
        };
    }
    // The lock is needed because the test thread reads while handler calls on the queue append.
    std::size_t count() {
        std::lock_guard lock(mutex);
        return samples.size();
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex);
        return samples;
    }
    // Counts the samples that are not repeats, that is how many times a new picture was delivered.
    int ownPictures() {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count_if(samples.begin(), samples.end(), [](const Seen& s) { return !s.repeat; }));
    }
};

// An override-redirect window of one colour, drawn before this returns.
struct PlainWindow {
    PlainWindow(xcb_connection_t* connection, int x, int y, int width, int height, std::uint32_t colour)
        : connection(connection), window(xcb_generate_id(connection)), gc(xcb_generate_id(connection)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        // xcb takes the values in the order of the mask bits: the background colour first, then
        // override-redirect set to 1, which keeps a window manager from moving or decorating the
        // window.
        std::uint32_t values[] = {colour, 1};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_create_gc(connection, gc, window, 0, nullptr);
        xcb_map_window(connection, window);
        // Mapping is only a request; the sync makes the window exist on screen before the
        // constructor returns.
        sync();
    }
    ~PlainWindow() {
        xcb_destroy_window(connection, window);
        sync();
    }
    // Paints a rectangle and waits until the server has drawn it.
    void fill(std::uint32_t colour, int x, int y, int width, int height) {
        xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &colour);
        xcb_rectangle_t area{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                             static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
        xcb_poly_fill_rectangle(connection, window, gc, 1, &area);
        sync();
    }
    // Performs a GetInputFocus round trip: the server handles requests in order, so once this
    // reply arrives every earlier request on the connection has been processed. The reply is freed
    // without being read.
    void sync() { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }

    xcb_connection_t* connection;
    xcb_window_t window;
    xcb_gcontext_t gc;
};

// Hands call a completion that fulfils a promise, then waits up to ten seconds for it. The result
// is empty when the start or stop succeeded and holds the error otherwise.
std::optional<platform::ErrorObject> await(const std::function<void(platform::StreamCompletion)>& call) {
    std::promise<std::optional<platform::ErrorObject>> answer;
    auto future = answer.get_future();
    call([&](std::optional<platform::ErrorObject> error) { answer.set_value(error); });
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    return future.get();
}

} // namespace

TEST(CaptureStreamX11Test, DisplayStreamDeliversTimedFramesOfTheDisplayAtItsRate) {
    // Built on the fake screen list, so display 1 is the 1920x1080 display from xvfbScreens.
    platform::X11CaptureStreams streams({}, xvfbScreens());
    Collector collector;
    auto stream = streams.makeStream(platform::CaptureSource::display(1), {}, nullptr);
    stream->addStreamOutput(collector.handler(), collector.queue);
    auto started = std::chrono::steady_clock::now();
    ASSERT_FALSE(await([&](auto done) { stream->startCapture(done); }));
    // Frames keep coming: wait for them, however slowly a loaded machine
    // grabs (the rate itself is measured in bench/).
    ASSERT_TRUE(testing_support::pumpUntil([&] { return collector.count() >= 5; }, 60s));
    ASSERT_FALSE(await([&](auto done) { stream->stopCapture(done); }));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A sync with an empty task returns only after every handler call queued before it has run, so
    // afterStop counts everything delivered before the stop completed.
    collector.queue->sync([] {});
    auto afterStop = collector.count();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(collector.count(), afterStop) << "nothing after the stop";

    EXPECT_GE(afterStop, 5u);
    // The first tick comes at once, so a run of 2.0 seconds at 30 a second holds at most 61 ticks;
    // the bound allows 62.
    EXPECT_LE(afterStop, static_cast<std::size_t>(30 * seconds) + 2) << "never faster than the stream's rate";
    EXPECT_FALSE(collector.overlapped);
    EXPECT_FALSE(collector.offQueue);
    for (std::size_t i = 0; i < collector.samples.size(); ++i) {
        const auto& sample = collector.samples[i];
        EXPECT_EQ(sample.width, 1920);
        EXPECT_EQ(sample.height, 1080);
        EXPECT_EQ(sample.subtype, platform::kPixelFormatBGRA);
        if (i > 0) {
            EXPECT_GT(sample.time, collector.samples[i - 1].time);
        }
    }
    // Stopping a stream that is already stopped completes with notRunning.
    auto again = await([&](auto done) { stream->stopCapture(done); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, platform::CaptureStreamErrorCode::notRunning);
}

TEST(CaptureStreamX11Test, DisplayThatGoesAwayStopsTheStreamWithAnError) {
    auto screens = xvfbScreens();
    platform::X11CaptureStreams streams({}, screens);
    std::promise<platform::ErrorObject> stopped;
    auto stream = streams.makeStream(platform::CaptureSource::display(1), {},
                                     [&](platform::CaptureStream&, const platform::ErrorObject& error) {
                                         stopped.set_value(error);
                                     });
    Collector collector;
    stream->addStreamOutput(collector.handler(), collector.queue);
    ASSERT_FALSE(await([&](auto done) { stream->startCapture(done); }));
    // Replacing the content with an empty list removes display 1 while the stream runs; the stream
    // must notice this itself and report through the stop handler given to makeStream.
    screens->setContent({platform::ShareableContent{}, std::nullopt});
    auto future = stopped.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(future.get().code, platform::CaptureStreamErrorCode::sourceGone);
    // Once the stream has stopped itself, an explicit stop completes with an error.
    EXPECT_TRUE(await([&](auto done) { stream->stopCapture(done); })) << "already stopped";

    // Display 9 is not in the list, so the start completion itself carries sourceGone; this stream
    // has no stop handler.
    auto missing = streams.makeStream(platform::CaptureSource::display(9), {}, nullptr);
    auto error = await([&](auto done) { missing->startCapture(done); });
    ASSERT_TRUE(error) << "no such display";
    EXPECT_EQ(error->code, platform::CaptureStreamErrorCode::sourceGone);
}

TEST(CaptureStreamX11Test, WindowStreamScalesToTheConfiguredSizeAndStopsWhenTheWindowCloses) {
    // A null name makes xcb connect to the display named by the DISPLAY environment variable.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_window_t window = xcb_generate_id(connection);
    std::uint32_t values[] = {screen->white_pixel, 1};
    // The window starts at x 1800 and is 201x151 with a white background.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 1800, 40, 201, 151, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, window);
    // The round trip makes the window mapped before the stream looks for it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    platform::X11CaptureStreams streams;
    std::promise<platform::ErrorObject> stopped;
    platform::StreamConfiguration configuration;
    // 402x302 is twice 201x151, so probe x 10 falls on window column 5 and probe x 390 on column
    // 195.
    configuration.width = 402;
    configuration.height = 302;
    auto stream = streams.makeStream(platform::CaptureSource::window(window), configuration,
                                     [&](platform::CaptureStream&, const platform::ErrorObject& error) {
                                         stopped.set_value(error);
                                     });
    Collector collector;
    stream->addStreamOutput(collector.handler(), collector.queue);
    ASSERT_FALSE(await([&](auto done) { stream->startCapture(done); }));
    ASSERT_TRUE(testing_support::pumpUntil([&] { return collector.count() >= 3; }));
    {
        std::lock_guard lock(collector.mutex);
        const auto& frame = collector.samples.front();
        EXPECT_EQ(frame.width, 402);
        EXPECT_EQ(frame.height, 302);
        // The window hangs off the right edge: its visible part is white, the rest black.
        EXPECT_EQ(frame.blueAt[0], 255);
        EXPECT_EQ(frame.blueAt[1], 0);
    }
    xcb_destroy_window(connection, window);
    // The flush sends the destroy request; the stream must detect the window's loss and call the
    // stop handler with sourceGone.
    xcb_flush(connection);
    auto future = stopped.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(future.get().code, platform::CaptureStreamErrorCode::sourceGone);
    xcb_disconnect(connection);
}

// Ticks over an area where nothing is drawn repeat the last picture (no grab,
// no conversion, no encode, the time still moves on); drawing elsewhere on the
// display changes nothing; drawing in the area is the next tick's picture.
TEST(CaptureStreamX11Test, UnchangedAreaGivesRepeatsUntilSomethingIsDrawnInIt) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    {
        // The captured window spans x 100 to 300 and the other spans x 600 to 700, so drawing in
        // the second lies outside the captured area.
        PlainWindow captured(connection, 100, 100, 200, 150, 0x2040ff);
        PlainWindow elsewhere(connection, 600, 100, 100, 100, 0x000000);
        platform::X11CaptureStreams streams;
        // No configuration is given, so frames keep the window's own size, 200 wide as checked at
        // the end.
        auto stream = streams.makeStream(platform::CaptureSource::window(captured.window), {}, nullptr);
        Collector collector;
        collector.probe[0] = {10, 10};
        stream->addStreamOutput(collector.handler(), collector.queue);
        ASSERT_FALSE(await([&](auto done) { stream->startCapture(done); }));

        ASSERT_TRUE(testing_support::pumpUntil([&] { return collector.count() >= 10; }));
        EXPECT_EQ(collector.ownPictures(), 1) << "only the first tick grabs a still window";

        // fill waits for the server, so the drawing is done before the count is taken.
        elsewhere.fill(0xffffff, 0, 0, 100, 100);
        auto before = collector.count();
        ASSERT_TRUE(testing_support::pumpUntil([&] { return collector.count() >= before + 10; }));
        EXPECT_EQ(collector.ownPictures(), 1) << "drawing outside the area is not a change";

        captured.fill(0xff4020, 0, 0, 200, 150);
        // The number of samples already delivered when the drawing in the captured window had
        // finished.
        auto drawnAt = collector.count();
        ASSERT_TRUE(testing_support::pumpUntil([&] { return collector.ownPictures() >= 2; }));
        {
            // Counted in samples, not time: those already queued when the
            // drawing was done, then the first tick after it.
            auto samples = collector.seen();
            // The search starts after index 0 because the first sample is always a picture of its
            // own.
            auto changed = std::find_if(samples.begin() + 1, samples.end(), [](const Seen& s) { return !s.repeat; });
            // For example, if drawnAt is 40, the first new picture after the start must have an
            // index of 48 or less.
            EXPECT_LE(changed - samples.begin(), static_cast<std::ptrdiff_t>(drawnAt) + 8)
                << "the change is grabbed at once, not only by the once-a-second check";
        }
        before = collector.count();
        ASSERT_TRUE(testing_support::pumpUntil([&] { return collector.count() >= before + 5; }));
        ASSERT_FALSE(await([&](auto done) { stream->stopCapture(done); }));
        // Waits for handler calls still queued, so the samples read next are final.
        collector.queue->sync([] {});

        auto samples = collector.seen();
        EXPECT_EQ(collector.ownPictures(), 2);
        // The probe reads the colour's low byte: 0x2040ff gives 0xff before the fill, and 0xff4020
        // gives 0x20 after it.
        EXPECT_EQ(samples.front().blueAt[0], 0xff);
        EXPECT_EQ(samples.back().blueAt[0], 0x20) << "the repeats after the change show the new picture";
        EXPECT_EQ(samples.back().width, 200);
        for (std::size_t i = 1; i < samples.size(); ++i) {
            // Times rise across repeats too, since each repeat carries its own tick time.
            EXPECT_GT(samples[i].time, samples[i - 1].time);
        }
    }
    xcb_disconnect(connection);
}

// QUORVANE_NO_SHM turns shared memory off for streams as for screenshots: the
// frames come through plain reads into the stream's own memory.
TEST(CaptureStreamX11Test, WithSharedMemorySwitchedOffFramesComeThroughPlainReads) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    {
        // The window is 120x90, so probe (10,10) lies inside it.
        PlainWindow captured(connection, 300, 200, 120, 90, 0x2040ff);
        platform::X11CaptureStreams streams;
        auto stream = streams.makeStream(platform::CaptureSource::window(captured.window), {}, nullptr);
        Collector collector;
        collector.probe[0] = {10, 10};
        stream->addStreamOutput(collector.handler(), collector.queue);
        ::setenv("QUORVANE_NO_SHM", "1", 1);
        auto started = await([&](auto done) { stream->startCapture(done); });
        ::unsetenv("QUORVANE_NO_SHM");
        ASSERT_FALSE(started);

        ASSERT_TRUE(testing_support::pumpUntil([&] { return collector.count() >= 3; }));
        // Filling after three samples makes the second new picture, and its colour, come through
        // plain reads as well.
        captured.fill(0xff4020, 0, 0, 120, 90);
        ASSERT_TRUE(testing_support::pumpUntil([&] { return collector.ownPictures() >= 2; }));
        ASSERT_FALSE(await([&](auto done) { stream->stopCapture(done); }));
        collector.queue->sync([] {});

        auto samples = collector.seen();
        EXPECT_EQ(samples.front().width, 120);
        EXPECT_EQ(samples.front().blueAt[0], 0xff);
        EXPECT_EQ(samples.back().blueAt[0], 0x20);
    }
    xcb_disconnect(connection);
}
