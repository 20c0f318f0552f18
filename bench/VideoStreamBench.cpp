// Records a 10-second video step of a busy 1920x1080 display through the
// app's own path (capture stream, writer) and, on the same display, with
// `ffmpeg -f x11grab`, both held to two CPU cores; prints frames, CPU time per
// recorded second and peak memory of each. Run it on an X display (for
// example under tools/test-session); it starts the moving content itself.
#include "CaptureTypeSelection/CaptureType.h"
#include "Services/CaptureScreen/CaptureScreenService.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Dispatch/QtMainQueue.h"
#include "platform/Dispatch/TaskPool.h"
#include "platform/ScreenCapture/X11CaptureStream.h"
#include "platform/ScreenCapture/X11ScreenCapture.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <sched.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr auto kSeconds = 10;

double cpuSeconds(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

int countVideoPackets(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        return -1;
    }
    int count = 0;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            count += packet->stream_index == index ? 1 : 0;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return count;
}

cpu_set_t cpus(int from, int to) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = from; cpu <= to; ++cpu) {
        CPU_SET(cpu, &set);
    }
    return set;
}

pid_t spawn(const std::vector<std::string>& arguments, const cpu_set_t& affinity, const std::string& errorFile) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::sched_setaffinity(0, sizeof affinity, &affinity);
        if (!errorFile.empty() && std::freopen(errorFile.c_str(), "w", stderr) == nullptr) {
            _exit(126);
        }
        std::vector<char*> argv;
        for (const auto& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// A counting wrapper around the live streams: how many frames reached the writer.
class CountingStreams : public platform::CaptureStreams {
public:
    explicit CountingStreams(std::shared_ptr<platform::CaptureStreams> inner) : inner_(std::move(inner)) {}
    std::shared_ptr<platform::CaptureStream> makeStream(const platform::CaptureSource& source,
                                                        const platform::StreamConfiguration& configuration,
                                                        platform::StreamStopHandler stop) override {
        return std::make_shared<Counting>(inner_->makeStream(source, configuration, std::move(stop)), delivered,
                                          counting);
    }
    // Frames that reached the writer while the step ran.
    std::atomic<int> delivered{0};
    std::atomic<bool> counting{true};

private:
    class Counting : public platform::CaptureStream {
    public:
        Counting(std::shared_ptr<platform::CaptureStream> inner, std::atomic<int>& delivered, std::atomic<bool>& counting)
            : inner_(std::move(inner)), delivered_(delivered), counting_(counting) {}
        void addStreamOutput(platform::StreamSampleHandler handler, std::shared_ptr<platform::Executor> queue) override {
            inner_->addStreamOutput(
                [this, handler](platform::CaptureStream& stream, const platform::SampleBuffer& sample) {
                    if (counting_) {
                        ++delivered_;
                    }
                    handler(stream, sample);
                },
                std::move(queue));
        }
        void startCapture(platform::StreamCompletion completion) override { inner_->startCapture(std::move(completion)); }
        void stopCapture(platform::StreamCompletion completion) override { inner_->stopCapture(std::move(completion)); }

    private:
        std::shared_ptr<platform::CaptureStream> inner_;
        std::atomic<int>& delivered_;
        std::atomic<bool>& counting_;
    };
    std::shared_ptr<platform::CaptureStreams> inner_;
};

struct Figures {
    int offered = 0;
    int written = 0;
    double cpuPerSecond = 0;
    long peakKilobytes = 0;
};

void print(const std::string& who, const Figures& figures) {
    std::printf("%-34s offered %4d  written %4d  dropped %4d  CPU s per recorded s %5.2f  peak RSS %6ld MB\n",
                who.c_str(), figures.offered, figures.written, figures.offered - figures.written, figures.cpuPerSecond,
                figures.peakKilobytes / 1024);
}

Figures runFfmpeg(const std::string& display, const std::string& preset, const cpu_set_t& cores) {
    std::string output = "/tmp/quorvane-bench-ffmpeg-" + std::to_string(::getpid()) + ".mp4";
    std::string log = output + ".log";
    std::vector<std::string> arguments = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "info", "-y",
                                          "-f", "x11grab", "-framerate", "30", "-video_size", "1920x1080",
                                          "-i", display, "-t", std::to_string(kSeconds), "-c:v", "libx264"};
    if (!preset.empty()) {
        arguments.insert(arguments.end(), {"-preset", preset});
    }
    arguments.insert(arguments.end(), {"-b:v", "6M", "-profile:v", "high", "-pix_fmt", "yuv420p", output});
    pid_t pid = spawn(arguments, cores, log);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Figures figures;
    figures.written = countVideoPackets(output);
    figures.offered = kSeconds * 30;
    figures.cpuPerSecond = cpuSeconds(usage) / kSeconds;
    figures.peakKilobytes = usage.ru_maxrss;
    // ffmpeg keeps a constant rate: frames it could not take in time are
    // reported as "drop=" (and stand-ins written in their place).
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    auto all = text.str();
    if (auto at = all.rfind("drop="); at != std::string::npos) {
        int dropped = std::atoi(all.c_str() + at + 5);
        figures.offered = figures.written;
        figures.written -= dropped;
    }
    std::remove(output.c_str());
    std::remove(log.c_str());
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::cerr << "VideoStreamBench needs an X display (run it under tools/test-session)\n";
        return 2;
    }
    QCoreApplication app(argc, argv);
    platform::Dispatch::install({std::make_shared<platform::QtMainQueue>(), std::make_shared<platform::TaskPool>()});
    auto capture = platform::X11ScreenCapture::connect();
    if (!capture) {
        std::cerr << "cannot connect to " << display << "\n";
        return 2;
    }
    platform::ScreenCapture::install(capture);
    auto counting = std::make_shared<CountingStreams>(std::make_shared<platform::X11CaptureStreams>());

    int cpuCount = static_cast<int>(std::thread::hardware_concurrency());
    auto recordCores = cpus(0, 1);
    auto contentCores = cpuCount > 2 ? cpus(2, cpuCount - 1) : cpus(0, cpuCount - 1);
    pid_t player = spawn({"ffplay", "-loglevel", "error", "-an", "-fs", "-f", "lavfi", "testsrc2=size=1920x1080:rate=30"},
                         contentCores, "/dev/null");
    std::this_thread::sleep_for(2s);
    ::sched_setaffinity(0, sizeof recordCores, &recordCores);
    std::printf("10 s of a moving 1920x1080 display at 30 fps, recorders held to CPUs 0-1 (%d CPUs here)\n", cpuCount);

    Figures ours;
    {
        auto directory = std::filesystem::temp_directory_path() / ("quorvane-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all);
        CaptureScreenService service({nullptr, counting, directory});
        std::promise<VideoStepItem> finished;
        service.setVideoStepCaptureFinish([&](VideoStepItem item) { finished.set_value(std::move(item)); });
        auto content = capture->shareableContent(false, false);
        if (!content.content || content.content->displays.empty()) {
            std::cerr << "no display to record\n";
            return 2;
        }
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        service.startDisplayStream(Display(content.content->displays.front()), 1);
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        // Frames still on their way when the step stops are not part of it.
        counting->counting = false;
        service.stopCapture();
        auto item = finished.get_future().get();
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        std::string file;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            file = entry.path();
        }
        ours.offered = counting->delivered.load();
        ours.written = countVideoPackets(file);
        ours.cpuPerSecond = (cpuSeconds(after) - cpuSeconds(before)) / kSeconds;
        ours.peakKilobytes = peakKilobytes();
        std::printf("  (our step: %lld bytes, %lldx%lld)\n", static_cast<long long>(item.data.size()),
                    static_cast<long long>(item.width), static_cast<long long>(item.height));
        std::filesystem::remove_all(directory);
    }
    print("quorvane (veryfast, 6 Mb/s High)", ours);
    print("ffmpeg x11grab (default preset)", runFfmpeg(display, "", recordCores));
    print("ffmpeg x11grab -preset veryfast", runFfmpeg(display, "veryfast", recordCores));

    ::kill(player, SIGTERM);
    ::waitpid(player, nullptr, 0);
    platform::Dispatch::install({});
    return 0;
}
