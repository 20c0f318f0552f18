// Peak resident memory of one large video step on its way out: the step as
// the composer hands it over, through the recording's step handler, the API
// client, the multipart body and the libcurl transport, to the local test
// service over TLS. Every sample is a fresh child process; its figure is the
// growth of its peak resident size (VmHWM) over the resident size it had just
// before the step was made, divided by the step's size.
//
//   UploadBench [--runs N] [--mb M] [--cpus N]
//
// The child runs on the first N allowed CPUs (default 2), the service on the
// CPUs after them (all of them when there are no others).
#include "Services/API/APIClient.h"
#include "Services/CaptureScreen/CaptureScreenHandler/MainCaptureResultHandler.h"
#include "support/BenchHarness.h"
#include "support/LocalService.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Dispatch/TaskPool.h"
#include "platform/Http/CurlHttpTransport.h"
#include "CountingTransport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {


// The finished step file as the composer hands it on (kept open, read as it
// goes out), or, for comparison, the same bytes read whole into memory first.
VideoStepItem loadStep(const std::string& path, std::int64_t step, bool inMemory) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    auto data = platform::SharedData::openFile(path, info.st_dev, info.st_ino);
    if (inMemory) {
        data = data.copy();
    }
    return VideoStepItem{std::move(data), step, 1920, 1080};
}

int childMain(const std::string& hostPort, const std::string& stepFile, bool inMemory, const DemoSession& session) {
    platform::Bundle::install(std::make_shared<platform::Bundle>(nlohmann::json{{"API_URL", hostPort}},
                                                                 std::map<std::string, std::string>{}));
    platform::Dispatch::install({nullptr, std::make_shared<platform::TaskPool>()});
    auto transport = std::make_shared<CountingTransport>(std::make_shared<platform::CurlHttpTransport>());
    platform::HttpTransport::install(transport);
    auto handler = std::make_shared<MainCaptureResultHandler>();

    // A small step first: threads, TLS and the connection code are warm and
    // resident before the figure starts.
    handler->handleVideoStep(VideoStepItem{{'M', 'P', '4'}, 1, 1920, 1080}, session);
    if (!transport->waitFor(1)) {
        std::fprintf(stderr, "warm-up upload failed\n");
        return 2;
    }
    bench::resetPeakRss();
    long baselineKb = bench::selfRssKb();
    long long bytes = 0;
    {
        // The hand-over as the recording makes it: the caller keeps its item
        // only until the handler has taken the step.
        VideoStepItem item = loadStep(stepFile, 2, inMemory);
        bytes = static_cast<long long>(item.data.size());
        handler->handleVideoStep(item, session);
    }
    bool ok = transport->waitFor(2);
    long peakKb = bench::selfPeakRssKb();
    std::fprintf(stderr, "baseline_kb=%ld peak_kb=%ld bytes=%lld ok=%d\n", baselineKb, peakKb, bytes, ok ? 1 : 0);
    return ok ? 0 : 3;
}

struct ChildFigures {
    long baselineKb = 0;
    long peakKb = 0;
    long long bytes = 0;
    bool ok = false;
};

ChildFigures readFigures(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    ChildFigures figures;
    while (std::getline(file, line)) {
        int ok = 0;
        if (std::sscanf(line.c_str(), "baseline_kb=%ld peak_kb=%ld bytes=%lld ok=%d", &figures.baselineKb,
                        &figures.peakKb, &figures.bytes, &ok) == 4) {
            figures.ok = ok == 1;
        }
    }
    return figures;
}

void writeStepFile(const std::string& path, std::size_t size) {
    // Incompressible bytes, as an encoded video's are.
    std::mt19937_64 random(12345);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::size_t left = size;
    while (left > 0) {
        for (auto& word : block) {
            word = random();
        }
        std::size_t count = std::min(left, block.size() * sizeof(std::uint64_t));
        file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
        left -= count;
    }
}

// FNV-1a: the parent keeps a fingerprint of the step, not its bytes, so the
// children it forks start small.
std::uint64_t fingerprint(std::string_view bytes) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 8 && std::strcmp(argv[1], "--child") == 0) {
        return childMain(argv[2], argv[3], std::strcmp(argv[4], "memory") == 0, DemoSession{argv[6], argv[5], argv[7]});
    }
    int runs = 5;
    int megabytes = 135;
    int childCpus = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        int value = std::atoi(argv[i + 1]);
        if (option == "--runs") {
            runs = std::max(1, value);
        } else if (option == "--mb") {
            megabytes = std::max(1, value);
        } else if (option == "--cpus") {
            childCpus = std::max(1, value);
        }
    }
    cpu_set_t childSet = bench::pickCpus(childCpus);
    cpu_set_t serviceSet = bench::cpuCount(bench::cpusAfter(childCpus)) > 0 ? bench::cpusAfter(childCpus)
                                                                             : bench::pickCpus(1 << 16);
    // The service is started from here and keeps this affinity.
    bench::pinSelf(serviceSet);

    testing_support::LocalService service;
    testing_support::ScratchDir scratch;
    const std::string stepFile = (scratch.path() / "step.mp4").string();
    const std::size_t stepBytes = static_cast<std::size_t>(megabytes) << 20;
    writeStepFile(stepFile, stepBytes);
    const std::uint64_t expected = fingerprint(fileText(stepFile));

    platform::Bundle::install(std::make_shared<platform::Bundle>(nlohmann::json{{"API_URL", service.hostPort()}},
                                                                 std::map<std::string, std::string>{}));

    std::printf("load average %s | child on CPUs %s, service on CPUs %s | display: none (no screen in this path) | "
                "%d pairs (file / memory, alternating)\n",
                bench::loadAverage().c_str(), bench::describeCpus(childSet).c_str(),
                bench::describeCpus(serviceSet).c_str(), runs);
    std::printf("video step of %zu bytes (%d MiB): handler -> APIClient -> multipart body -> libcurl -> local "
                "test service (TLS, 127.0.0.1)\n",
                stepBytes, megabytes);

    struct Samples {
        std::vector<double> baselineMb, peakMb, growthMb, ratios;
    };
    Samples fromFile, inMemory;
    const std::string errFile = (scratch.path() / "child.err").string();
    bool failed = false;
    int sample = 0;
    // One fresh child per sample; false when the run or its upload failed.
    auto runOnce = [&](const char* mode, Samples& into) -> double {
        ++sample;
        if (failed) {
            return 0;
        }
        service.reset();
        auto demoId = APIClient().startSession("Bench", "user-1", "ws-1", false);
        if (!demoId) {
            std::fprintf(stderr, "the service did not start a demo\n");
            failed = true;
            return 0;
        }
        auto child = bench::runChild(
            {bench::selfPath(), "--child", service.hostPort(), stepFile, mode, *demoId, "user-1", "ws-1"}, childSet, errFile);
        auto figures = readFigures(errFile);
        if (child.exitStatus != 0 || !figures.ok || figures.bytes != static_cast<long long>(stepBytes)) {
            std::fprintf(stderr, "sample %d (%s) failed (status %d):\n%s\n", sample, mode, child.exitStatus,
                         fileText(errFile).c_str());
            failed = true;
            return 0;
        }
        // What the service stored must be the step's bytes, unchanged.
        auto state = service.state();
        std::string storedFile;
        for (const auto& demo : state["demos"]) {
            for (const auto& step : demo["steps"]) {
                if (step["stepNumber"] == 2) {
                    storedFile = step["file"].get<std::string>();
                }
            }
        }
        auto served = service.call("GET", "/demo/" + *demoId + "/steps/" + storedFile);
        if (storedFile.empty() || served.status != 200 ||
            served.body.size() != stepBytes || fingerprint(served.body) != expected) {
            std::fprintf(stderr, "sample %d (%s): the service did not store the step's bytes (%zu bytes)\n", sample,
                         mode, served.body.size());
            failed = true;
            return 0;
        }
        double growthMb = static_cast<double>(figures.peakKb - figures.baselineKb) / 1024.0;
        into.baselineMb.push_back(static_cast<double>(figures.baselineKb) / 1024.0);
        into.peakMb.push_back(static_cast<double>(figures.peakKb) / 1024.0);
        into.growthMb.push_back(growthMb);
        into.ratios.push_back(growthMb * 1024.0 * 1024.0 / static_cast<double>(stepBytes));
        std::printf("  %-6s baseline %6.1f MiB  peak %6.1f MiB (ru_maxrss %6.1f MiB)  growth %6.1f MiB  ratio %.3f\n",
                    mode, into.baselineMb.back(), into.peakMb.back(), static_cast<double>(child.peakRssKb) / 1024.0,
                    growthMb, into.ratios.back());
        return growthMb;
    };
    bench::alternatePairs(runs, [&] { return runOnce("file", fromFile); }, [&] { return runOnce("memory", inMemory); });
    if (failed) {
        return 1;
    }
    auto report = [&](const char* what, const Samples& samples) {
        std::printf("%s\n", what);
        std::printf("  process baseline RSS  %s\n", bench::formatSpread(bench::summarize(samples.baselineMb), "MiB").c_str());
        std::printf("  peak RSS              %s\n", bench::formatSpread(bench::summarize(samples.peakMb), "MiB").c_str());
        std::printf("  peak RSS growth       %s (reference: the step, %.1f MiB)\n",
                    bench::formatSpread(bench::summarize(samples.growthMb), "MiB").c_str(),
                    static_cast<double>(stepBytes) / 1024.0 / 1024.0);
        std::printf("  ratio growth / step   %s (target <= 1.2)\n",
                    bench::formatSpread(bench::summarize(samples.ratios), "", 3).c_str());
    };
    report("ours: the step sent from its file (as the composer hands it on)", fromFile);
    report("the same step held in memory and shared (no file to read from)", inMemory);
    return 0;
}
