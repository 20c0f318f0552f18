// Peak resident memory of 50 screenshot steps taken while the service cannot
// be reached, against the same 50 steps with the service up. Steps that wait
// to be tried again should cost their PNG bytes and no more: a step is
// handed over already encoded, and nothing holds a decoded image for it.
//
//   OutageBench [--steps N] [--cpus N]
//
// Each figure is a fresh child process against the local test service over
// TLS; the outage is the service's fault switch (every connection reset
// without an answer). Steps are handed over one at a time, each after the
// previous one's first try, as clicks come. A child's figure is the growth
// of its peak resident size (VmHWM) over its resident size just before the
// first step, and the resident growth once every step has been sent (service
// up) or waits for its next try (service down), after the allocator has
// handed its free pages back, beside the PNG bytes of the steps.
#include "Services/API/APIClient.h"
#include "Services/CaptureScreen/CaptureScreenHandler/MainCaptureResultHandler.h"
#include "Services/CaptureScreen/CaptureScreenHandler/UnsentSteps.h"
#include "support/BenchHarness.h"
#include "support/LocalService.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Dispatch/TaskPool.h"
#include "platform/Http/CurlHttpTransport.h"
#include "platform/Imaging/PngEncoder.h"
#include "CountingTransport.h"

#include <malloc.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {


// A 1920 x 1080 desktop-like picture: flat panels, text-like strips and a
// photo-like block of noise, different for every step.
platform::Image desktopImage(int step) {
    platform::Image image(1920, 1080);
    std::uint32_t noise = 2463534242u + static_cast<std::uint32_t>(step);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.mutableRow(y));
        for (int x = 0; x < image.width(); ++x) {
            std::uint32_t colour = 0xfff4f4f4;
            if (y < 32) {
                colour = 0xff2b2b2b;
            } else if (x < 260) {
                colour = 0xffe8e8ee;
            } else if (x >= 1400 && x < 1800 && y >= 200 && y < 500) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                colour = 0xff000000 | (noise & 0x3f3f3f) | static_cast<std::uint32_t>((x + y) & 0x80) << 8;
            } else if ((y / 24) % 3 == (step % 3) && x > 300 && x < 1300) {
                colour = ((x * 7 + y * 13 + step) % 11) < 4 ? 0xff202020 : 0xfff8f8f8;  // text-like
            }
            row[x] = colour;
        }
    }
    return image;
}

int childMain(const std::string& hostPort, int steps, const DemoSession& session, bool outage) {
    platform::Bundle::install(std::make_shared<platform::Bundle>(nlohmann::json{{"API_URL", hostPort}},
                                                                 std::map<std::string, std::string>{}));
    platform::Dispatch::install({nullptr, std::make_shared<platform::TaskPool>()});
    auto transport = std::make_shared<CountingTransport>(std::make_shared<platform::CurlHttpTransport>());
    platform::HttpTransport::install(transport);
    auto handler = std::make_shared<MainCaptureResultHandler>();

    // Warm-up (threads, TLS, the encoder) and the PNG size of a step.
    long long pngBytes = 0;
    for (int step = 1; step <= steps; ++step) {
        pngBytes += static_cast<long long>(platform::encodePng(desktopImage(step)).size());
    }
    handler->handleVideoStep(VideoStepItem{{'M', 'P', '4'}, 1000, 16, 16}, session);
    transport->waitFor(1);

    platform::ShareableDisplay display{.displayID = 1, .width = 1920, .height = 1080, .frame = {0, 0, 1920, 1080}};
    auto captureType = CaptureType::display(Display(display, {}));

    ::malloc_trim(0);
    bench::resetPeakRss();
    long baselineKb = bench::selfRssKb();
    for (int step = 1; step <= steps; ++step) {
        {
            // Encoded before the hand-over, as the recording does it.
            auto picture = desktopImage(step);
            ImageStepItem item{platform::encodePng(picture), picture.width(), picture.height(), {100, 100},
                               "Button", "OK", step, captureType};
            handler->handleImageStep(item, session, false);
        }
        // Clicks a third of a second apart: the step is tried (and, with the
        // service down, waits for its next try) meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(330));
    }
    if (outage) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
    } else {
        while (UnsentSteps::shared().count() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    long peakKb = bench::selfPeakRssKb();
    // What is still held, without the heap pages the allocator keeps for
    // reuse: the cost of the waiting steps.
    ::malloc_trim(0);
    long waitingKb = bench::selfRssKb();
    // Every step of the outage still waits (the warm-up step too).
    int unsent = UnsentSteps::shared().count() - (outage ? 1 : 0);
    std::fprintf(stderr, "baseline_kb=%ld peak_kb=%ld waiting_kb=%ld png_bytes=%lld unsent=%d\n", baselineKb, peakKb,
                 waitingKb, pngBytes, unsent);
    // Quitting now would leave `unsent` steps behind; the figure is taken.
    std::_Exit(outage ? (unsent == steps ? 0 : 3) : 0);
}

struct Figures {
    long baselineKb = 0, peakKb = 0, waitingKb = 0;
    long long pngBytes = 0;
    int unsent = -1;
};

Figures readFigures(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    Figures figures;
    while (std::getline(file, line)) {
        std::sscanf(line.c_str(), "baseline_kb=%ld peak_kb=%ld waiting_kb=%ld png_bytes=%lld unsent=%d",
                    &figures.baselineKb, &figures.peakKb, &figures.waitingKb, &figures.pngBytes, &figures.unsent);
    }
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 8 && std::strcmp(argv[1], "--child") == 0) {
        return childMain(argv[2], std::atoi(argv[3]), DemoSession{argv[5], argv[4], argv[6]},
                         std::strcmp(argv[7], "down") == 0);
    }
    int steps = 50;
    int childCpus = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--steps") {
            steps = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--cpus") {
            childCpus = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    cpu_set_t childSet = bench::pickCpus(childCpus);
    testing_support::LocalService service;
    testing_support::ScratchDir scratch;
    platform::Bundle::install(std::make_shared<platform::Bundle>(nlohmann::json{{"API_URL", service.hostPort()}},
                                                                 std::map<std::string, std::string>{}));
    std::printf("load average %s | child on CPUs %s | %d image steps of 1920x1080, handed over one at a time\n",
                bench::loadAverage().c_str(), bench::describeCpus(childSet).c_str(), steps);
    const std::string errFile = (scratch.path() / "child.err").string();
    for (const char* mode : {"up", "down"}) {
        service.reset();
        auto demoId = APIClient().startSession("Bench", "user-1", "ws-1", false);
        if (!demoId) {
            std::fprintf(stderr, "the service did not start a demo\n");
            return 1;
        }
        service.setOutage(std::strcmp(mode, "down") == 0);
        auto child = bench::runChild({bench::selfPath(), "--child", service.hostPort(), std::to_string(steps), *demoId,
                                      "user-1", "ws-1", mode},
                                     childSet, errFile);
        service.setOutage(false);
        auto figures = readFigures(errFile);
        if (child.exitStatus != 0 || figures.unsent < 0) {
            std::fprintf(stderr, "the %s run failed (status %d)\n", mode, child.exitStatus);
            return 1;
        }
        double mb = 1024.0;
        std::printf("service %-4s peak growth %7.1f MB | held once sent or waiting "
                    "%7.1f MB | PNG bytes of the steps %6.1f MB | steps waiting %d\n",
                    mode, (figures.peakKb - figures.baselineKb) / mb, (figures.waitingKb - figures.baselineKb) / mb,
                    static_cast<double>(figures.pngBytes) / (1 << 20), figures.unsent);
    }
    return 0;
}
