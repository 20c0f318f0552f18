// How soon a video step has its first frame: from the moment a step's stream
// is asked to start (what the recording does as soon as it reads the key or
// the scroll that begins the step) to
//   grabbed  - the time the first frame was taken off the screen (its
//              presentation time), and
//   written  - the moment that frame is in the step's file (composer made,
//              encoder opened, frame appended),
// for a whole display and for one window, through the app's own path
// (X11CaptureStreams, CaptureScreenService, StreamComposer). Each run also
// stops a second step at once, before any frame can come, and tells whether
// that step still gave a clip.
//
// The first run of each kind is also shown on its own: it pays what a
// process does once (the encoder's and the scaler's set-up, the first shared
// memory), as the first video step of a recording does.
//
// Run on an X display, e.g.: tools/test-session build/bench/StreamStartBench
// Options: --runs N (10)  --window WxH (800x500, in pixels)
//          --title TEXT (record the first listed window whose title holds
//          TEXT, e.g. one of tests/support/a11y/*.py, instead of the bench's own)
//          --cold (the encoder is not prepared ahead, as the app does when a
//          recording starts: the first run pays its set-up)
//          --after-click (each step starts right after a click's screenshot
//          of the same source was asked for, as in a recording)
#include "BenchHarness.h"
#include "FirstFrameStreams.h"
#include "LiveCapture.h"

#include "Services/CaptureScreen/CaptureScreenService.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Media/AssetWriter.h"
#include "platform/ScreenCapture/X11CaptureStream.h"
#include "platform/ScreenCapture/X11ScreenCapture.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

// A plain window whose picture changes every 15 ms, so every grab has
// something new.
class PaintedWindow {
public:
    PaintedWindow(int width, int height) : width_(width), height_(height) {
        connection_ = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        std::uint32_t values[] = {screen->black_pixel};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 40, 40,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(connection_, window_);
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, window_, 0, nullptr);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        painter_ = std::thread([this] { paint(); });
    }
    ~PaintedWindow() {
        running_ = false;
        painter_.join();
        xcb_destroy_window(connection_, window_);
        xcb_disconnect(connection_);
    }
    std::uint32_t id() const { return window_; }

private:
    void paint() {
        for (int frame = 0; running_; ++frame) {
            std::uint32_t background = static_cast<std::uint32_t>((frame * 7) % 256) << 8 | 0x300000;
            xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &background);
            xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_)};
            xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &all);
            xcb_flush(connection_);
            std::this_thread::sleep_for(15ms);
        }
    }

    int width_;
    int height_;
    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_gcontext_t gc_;
    std::atomic<bool> running_{true};
    std::thread painter_;
};

using NotingStreams = bench::FirstFrameStreams;

struct Figures {
    std::vector<double> measured;  // the window's capture size was known
    std::vector<double> started;  // the start call returned
    std::vector<double> grabbed;
    std::vector<double> written;
    int clipsOfAnInstantStop = 0;
    int instantStops = 0;
};

void printFigures(const char* what, const Figures& figures) {
    std::printf("%s\n", what);
    if (!figures.measured.empty()) {
        std::printf("  window measured       %s\n", bench::formatSpread(bench::summarize(figures.measured), "ms").c_str());
    }
    std::printf("  first run: grabbed %.1f ms, written %.1f ms\n", figures.grabbed.front(), figures.written.front());
    std::printf("  start call returned   %s\n", bench::formatSpread(bench::summarize(figures.started), "ms").c_str());
    std::printf("  first frame grabbed   %s\n", bench::formatSpread(bench::summarize(figures.grabbed), "ms").c_str());
    std::printf("  first frame written   %s\n", bench::formatSpread(bench::summarize(figures.written), "ms").c_str());
    std::printf("  stopped at once: %d of %d gave a clip\n", figures.clipsOfAnInstantStop, figures.instantStops);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        std::cerr << "StreamStartBench needs an X display (run it under tools/test-session)\n";
        return 2;
    }
    int runs = std::max(1, bench::intOption(argc, argv, "--runs", 10));
    int width = 800;
    int height = 500;
    std::sscanf(bench::textOption(argc, argv, "--window").c_str(), "%dx%d", &width, &height);
    QCoreApplication app(argc, argv);
    auto capture = bench::installLiveCapture();
    if (!capture) {
        return 2;
    }
    PaintedWindow painted(width, height);
    auto content = capture->shareableContent(false, false);
    if (!content.content || content.content->displays.empty()) {
        std::cerr << "no display to record\n";
        return 2;
    }
    bool afterClick = bench::flag(argc, argv, "--after-click");
    std::string title = bench::textOption(argc, argv, "--title");
    std::optional<platform::ShareableWindow> window;
    for (const auto& candidate : content.content->windows) {
        bool wanted = title.empty() ? candidate.windowID == painted.id()
                                    : candidate.title && candidate.title->find(title) != std::string::npos;
        if (wanted && !window) {
            window = candidate;
        }
    }
    if (!window) {
        std::cerr << "the bench's window is not listed\n";
        return 2;
    }
    Display display(content.content->displays.front());
    auto directory = std::filesystem::temp_directory_path() / ("quorvane-startbench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all);

    auto streams = std::make_shared<NotingStreams>();
    CaptureScreenService service({nullptr, streams, directory});
    if (!bench::flag(argc, argv, "--cold")) {
        // What the app's own service does when a recording starts; its first
        // step comes later than this.
        auto preparing = platform::AssetWriter::prepareEncoder();
        std::this_thread::sleep_for(300ms);
    }
    std::mutex mutex;
    std::vector<std::promise<bool>*> waiting;
    auto finishedSteps = std::make_shared<std::atomic<int>>(0);
    auto answeredSteps = std::make_shared<std::atomic<int>>(0);
    service.setVideoStepCaptureFinish([finishedSteps, answeredSteps](VideoStepItem) {
        ++*finishedSteps;
        ++*answeredSteps;
    });
    service.setVideoStepFinishWatch([](int) {}, [answeredSteps](int) { ++*answeredSteps; });

    auto waitAnswered = [&](int count) {
        auto until = SteadyClock::now() + 30s;
        while (answeredSteps->load() < count && SteadyClock::now() < until) {
            std::this_thread::sleep_for(2ms);
        }
    };

    Figures displayFigures;
    Figures windowFigures;
    int step = 0;
    int expectedAnswers = 0;
    for (int run = 0; run < runs; ++run) {
        for (bool ofWindow : {false, true}) {
            Figures& figures = ofWindow ? windowFigures : displayFigures;
            auto startOne = [&](int number) {
                if (ofWindow) {
                    service.startWindowStream(*window, number);
                } else {
                    service.startDisplayStream(display, number);
                }
            };
            // A step recorded until its first frame is in the file.
            if (ofWindow) {
                // What the start does first, timed on its own.
                auto measuring = SteadyClock::now();
                CaptureScreenService::windowCaptureSize(*window);
                figures.measured.push_back(
                    std::chrono::duration<double, std::milli>(SteadyClock::now() - measuring).count());
            }
            if (afterClick) {
                // A click's screenshot just asked for, as in a recording.
                if (ofWindow) {
                    service.captureWindowScreenshot(*window, [](CaptureScreenService::ScreenshotResult) {});
                } else {
                    service.captureDisplayScreenshot(display, [](CaptureScreenService::ScreenshotResult) {});
                }
            }
            auto noted = streams->begin();
            auto asked = SteadyClock::now();
            startOne(++step);
            figures.started.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - asked).count());
            if (noted->written.get_future().wait_for(10s) != std::future_status::ready) {
                std::cerr << "no frame came\n";
                return 3;
            }
            figures.grabbed.push_back(bench::msSince(asked, noted->grabbedAt));
            figures.written.push_back(bench::msSince(asked, noted->writtenAt));
            service.stopCapture();
            waitAnswered(++expectedAnswers);

            // A step stopped as soon as its start returns.
            streams->begin();
            int before = finishedSteps->load();
            startOne(++step);
            service.stopCapture();
            waitAnswered(++expectedAnswers);
            ++figures.instantStops;
            figures.clipsOfAnInstantStop += finishedSteps->load() > before ? 1 : 0;
        }
    }
    std::printf("StreamStartBench: %d runs, window %dx%d px, display %dx%d pt, load %s\n", runs, width, height,
                display.scDisplay.width, display.scDisplay.height, bench::loadAverage().c_str());
    printFigures("display stream (from the start call)", displayFigures);
    printFigures("window stream (from the start call)", windowFigures);
    std::filesystem::remove_all(directory);
    platform::Dispatch::install({});
    return 0;
}
