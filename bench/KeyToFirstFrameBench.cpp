// How soon after the key that begins a video step the step has its first
// frame, through the whole recording as the app makes it: the X11 event
// monitor reads the key (typed with xdotool into a GTK 3 window), the
// recording model begins the step, the capture service starts the stream,
// and the first frame is grabbed and written to the step's file. Timed from
// just before xdotool is started (its own start, a few ms, is included) to
//   grabbed  - the first frame's presentation time, and
//   written  - the moment that frame is in the step's file,
// for a recording of the display and one of the GTK window, with the key as
// the recording's first input and with the key right after a click (whose
// screenshot has come back). Every run records a GTK window of its own, so a
// key-first run's window was never captured before.
//
// Run on an X display: tools/test-session build/bench/KeyToFirstFrameBench
// With --pairs N, each case also makes N quick pairs in one recording (a key,
// a click 80 ms later) and tells how many keys had their first frame before
// the click, which a click's screenshot slow to come back would hold up.
//
// Options: --runs N (5)  --pairs N (0)  --compositor (runs picom as the
//          compositing manager)  --unprepared (the window is not made ready
//          for screenshots ahead, as the app does during its countdown)
#include "BenchHarness.h"
#include "FirstFrameStreams.h"

#include "Menu/LandingView/LandingViewModel.h"
#include "Menu/Recording/RecordingViewModel.h"
#include "Services/Storage/ProfileResponse.h"
#include "support/LocalService.h"
#include "support/SourcePaths.h"
#include "support/TestEnvironment.h"
#include "support/TestMainCommon.h"
#include "support/X11TestDesktop.h"

#include "platform/Accessibility/AtspiAccessibility.h"
#include "platform/Bundle/Bundle.h"
#include "platform/Events/X11EventMonitor.h"
#include "platform/ScreenCapture/X11ScreenCapture.h"
#include "platform/Workspace/FakeWorkspace.h"
#include "platform/Workspace/X11Workspace.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using testing_support::pumpUntil;

namespace {

bool xdotool(const QStringList& arguments) { return QProcess::execute("xdotool", arguments) == 0; }

// Signs in through the service's login page, as the end-to-end tests do.
bool signIn(testing_support::LocalService& service) {
    auto browser = std::make_shared<platform::FakeWorkspace>();
    auto previous = platform::Workspace::install(browser);
    LandingViewModel::Options options;
    options.pollInterval = 100ms;
    auto landing = LandingViewModel::make(options);
    landing->startingAuthFlow = LandingViewModel::AuthFlows::login;
    landing->startAuthFlow();
    bool done = pumpUntil([&] { return !browser->opened().empty(); }, 20s);
    if (done) {
        QUrl page(QString::fromStdString(browser->opened().back()));
        auto challenge = QUrlQuery(page).queryItemValue("code_challenge", QUrl::FullyDecoded).toStdString();
        done = pumpUntil([&] { return landing->shouldContinuePolling().get(); }, 5s);
        service.grant(challenge, "login");
        done = done && pumpUntil([&] { return landing->userProfile().get().has_value(); }, 20s);
    }
    platform::Workspace::install(previous);
    return done;
}

// The GTK 3 test window, shown and given the keyboard.
class GtkWindow {
public:
    explicit GtkWindow(platform::X11ScreenCapture& capture) {
        process_.start("/usr/bin/python3 '" + std::string(QUORVANE_SOURCE_DIR) +
                       "/tests/support/a11y/gtk3_window.py' >/dev/null");
        pumpUntil([&] { return (window_ = find(capture)).has_value(); }, 20s);
        if (window_) {
            xdotool({"windowfocus", "--sync", QString::number(window_->windowID)});
            auto entries = capture.windowList(platform::windowListOnScreenOnly);
            for (const auto& entry : entries ? *entries : std::vector<platform::WindowListEntry>{}) {
                if (entry.number && *entry.number == std::int64_t(window_->windowID)) {
                    entry_ = entry;
                }
            }
            pumpUntil([] { return false; }, 300ms);  // drawn and settled
        }
    }
    const std::optional<platform::ShareableWindow>& window() const { return window_; }
    const platform::WindowListEntry& entry() const { return entry_; }

private:
    static std::optional<platform::ShareableWindow> find(platform::X11ScreenCapture& capture) {
        auto content = capture.shareableContent(false, true);
        for (const auto& candidate : content.content ? content.content->windows : std::vector<platform::ShareableWindow>{}) {
            if (candidate.title && *candidate.title == "Form Window" && candidate.frame.width > 100) {
                return candidate;
            }
        }
        return std::nullopt;
    }

    testing_support::ChildProcess process_;
    std::optional<platform::ShareableWindow> window_;
    platform::WindowListEntry entry_;
};

struct Figures {
    std::vector<double> grabbed;
    std::vector<double> written;
    int missed = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        std::cerr << "KeyToFirstFrameBench needs an X display (run it under tools/test-session)\n";
        return 2;
    }
    const int runs = std::max(1, bench::intOption(argc, argv, "--runs", 5));
    const int pairs = std::max(0, bench::intOption(argc, argv, "--pairs", 0));
    const bool prepared = !bench::flag(argc, argv, "--unprepared");
    QCoreApplication app(argc, argv);
    testing_support::prepareProcess();
    {
        testing_support::ChildProcess compositor;
        if (bench::flag(argc, argv, "--compositor")) {
            compositor.start("picom --backend xrender --config /dev/null >/dev/null 2>&1");
            pumpUntil([] { return false; }, 1s);
        }
        testing_support::LocalService service;
        testing_support::ScopedDefaults defaults;
        testing_support::ScratchDir scratch;
        testing_support::ScopedRecordingReporter reporter;
        auto info = platform::Bundle::main().infoDictionary();
        info["API_URL"] = info["AUTH_URL"] = info["BASE_URL"] = service.hostPort();
        testing_support::ScopedBundle bundle(info);
        auto capture = platform::X11ScreenCapture::connect();
        if (!capture) {
            std::cerr << "cannot connect to the display\n";
            return 2;
        }
        platform::ScreenCapture::install(capture);
        auto streams = std::make_shared<bench::FirstFrameStreams>();
        platform::CaptureStreams::install(streams);
        platform::EventMonitor::install(std::make_shared<platform::X11EventMonitor>([](platform::Point rootPixel) {
            return platform::ScreenCapture::shared().coordinateSpace().appKitFromRoot(rootPixel);
        }));
        platform::Accessibility::install(std::make_shared<platform::AtspiAccessibility>([](platform::Point serverPoint) {
            return platform::ScreenCapture::shared().coordinateSpace().rootFromServer(serverPoint);
        }));
        if (!signIn(service)) {
            std::cerr << "cannot sign in at the local service\n";
            return 2;
        }
        platform::Workspace::install(std::make_shared<platform::X11Workspace>());
        auto content = capture->shareableContent(false, false);
        if (!content.content || content.content->displays.empty()) {
            std::cerr << "no display to record\n";
            return 2;
        }
        Display display(content.content->displays.front());

        std::printf("KeyToFirstFrameBench: %d runs each, compositor %s, load %s\n", runs,
                    bench::flag(argc, argv, "--compositor") ? "picom" : "none", bench::loadAverage().c_str());
        // A recording of the case, the pointer resting in the GTK window.
        auto startRecording = [&](GtkWindow& gtk, bool ofWindow) {
            const auto& frame = gtk.window()->frame;
            xdotool({"mousemove", QString::number(static_cast<int>(frame.x + frame.width / 2)),
                     QString::number(static_cast<int>(frame.y + frame.height - 8))});
            if (ofWindow && prepared) {
                // What the app does while its countdown runs.
                capture->prepareWindow(gtk.window()->windowID);
            }
            auto model = RecordingViewModel::make(ofWindow
                                                      ? CaptureType::window(ApplicationWindow(*gtk.window(), gtk.entry()))
                                                      : CaptureType::display(display));
            model->startRecording();
            pumpUntil([&] { return model->session().get().has_value(); }, 20s);
            return model;
        };
        for (bool ofWindow : {false, true}) {
            for (bool afterClick : {false, true}) {
                Figures figures;
                for (int run = 0; run < runs; ++run) {
                    GtkWindow gtk(*capture);
                    if (!gtk.window()) {
                        std::cerr << "the GTK window did not show\n";
                        return 2;
                    }
                    auto model = startRecording(gtk, ofWindow);
                    int steps = 0;
                    if (afterClick) {
                        xdotool({"click", "1"});
                        pumpUntil([&] { return model->step().get() == 1; }, 10s);
                        pumpUntil([] { return false; }, 400ms);  // its screenshot and element are done
                        steps = 1;
                    }
                    auto noted = streams->begin();
                    auto written = noted->written.get_future();
                    auto typed = SteadyClock::now();
                    xdotool({"key", "a"});
                    if (pumpUntil([&] { return written.wait_for(0s) == std::future_status::ready; }, 10s)) {
                        figures.grabbed.push_back(bench::msSince(typed, noted->grabbedAt));
                        figures.written.push_back(bench::msSince(typed, noted->writtenAt));
                    } else {
                        ++figures.missed;
                    }
                    pumpUntil([&] { return model->step().get() == steps + 1; }, 5s);
                    pumpUntil([] { return false; }, 300ms);
                    bool stopped = false;
                    model->stopRecording([&] { stopped = true; });
                    pumpUntil([&] { return stopped; }, 20s);
                    model.reset();
                    pumpUntil([] { return false; }, 200ms);
                }
                // Quick pairs in one recording: the key's frame must come
                // before the click that follows it stops the stream.
                if (pairs > 0) {
                    GtkWindow gtk(*capture);
                    auto model = startRecording(gtk, ofWindow);
                    if (afterClick) {
                        xdotool({"click", "1"});
                        pumpUntil([&] { return model->step().get() == 1; }, 10s);
                        pumpUntil([] { return false; }, 400ms);
                    }
                    std::vector<double> pairFrames;
                    int beforeClick = 0;
                    for (int pair = 0; pair < pairs; ++pair) {
                        auto noted = streams->begin();
                        auto typed = SteadyClock::now();
                        xdotool({"key", "a"});
                        pumpUntil([] { return false; }, 80ms);
                        auto clicked = SteadyClock::now();
                        xdotool({"click", "1"});
                        pumpUntil([] { return false; }, 600ms);
                        if (noted->seen) {
                            pairFrames.push_back(bench::msSince(typed, noted->grabbedAt));
                            beforeClick += bench::msSince(clicked, noted->grabbedAt) < 0 ? 1 : 0;
                        }
                    }
                    bool stopped = false;
                    model->stopRecording([&] { stopped = true; });
                    pumpUntil([&] { return stopped; }, 20s);
                    std::printf("  pairs key, click 80 ms later: %d of %d frames grabbed before the click; %s\n",
                                beforeClick, pairs,
                                pairFrames.empty() ? "-" : bench::formatSpread(bench::summarize(pairFrames), "ms").c_str());
                }
                std::printf("%s, %s\n", ofWindow ? "window recording" : "display recording",
                            afterClick ? "key right after a click" : "key as the first input");
                if (!figures.grabbed.empty()) {
                    std::printf("  first frame grabbed   %s\n",
                                bench::formatSpread(bench::summarize(figures.grabbed), "ms").c_str());
                    std::printf("  first frame written   %s\n",
                                bench::formatSpread(bench::summarize(figures.written), "ms").c_str());
                }
                if (figures.missed) {
                    std::printf("  no frame within 10 s: %d\n", figures.missed);
                }
                std::fflush(stdout);
            }
        }
        for (const auto& report : reporter.reporter().reports()) {
            std::printf("reported: %s %s\n", report.error.description.c_str(), report.extras.dump().c_str());
        }
        platform::Accessibility::install({});
        platform::EventMonitor::install({});
        platform::CaptureStreams::install({});
        platform::ScreenCapture::install({});
        platform::Workspace::install({});
    }
    platform::Dispatch::install({});
    testing_support::cleanUpProcess();
    return 0;
}
