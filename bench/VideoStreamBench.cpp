// A video step recorded through the app's own path (capture stream, service,
// writer) beside `ffmpeg -f x11grab ... -c:v libx264 -preset veryfast -b:v 6M
// -profile:v high`, over the same span, on the same two CPUs, in alternating
// pairs. Both recorders run as whole child processes (ours is this program
// started again with --record), so CPU time (user + system from wait4) and
// peak resident memory are measured the same way for both.
//
//   frames missing = span x 30 - distinct frames in the file. Frames are
//     counted by decoding the file. ffmpeg keeps a constant rate and fills a
//     frame it could not grab in time with a copy of the previous one; the
//     copies ("dup=" on its last status line) are its missing frames. Ours
//     writes only pictures it grabbed, and a tick where nothing changed on
//     screen is a repeat that lengthens the previous frame: it is not missing
//     (the recording child counts the repeats it handed to the step), so
//     ours' missing = span x 30 - decoded frames - repeats.
//   CPU per recorded second = CPU seconds / (frames encoded / 30).
//   profile and level are read back from the file (libavformat codecpar).
//
// Scenes: the whole 1920x1080 display moving at 30 fps (ffplay testsrc2 full
// screen, on the CPUs the recorders do not use), then a mostly still desktop
// where only a 320x240 window moves (what users mostly record).
//
// Quality: N frames of the moving display are grabbed once and kept in a
// scratch file; the same frames go through our writer and through libx264
// veryfast (libavcodec, swscale BGRA->YUV420P BT.709, the same bit rate and
// profile). Both files are decoded, turned back into RGB by one and the same
// conversion and compared with the grabbed frames: PSNR over all pixels and
// channels of all frames (from the mean squared error).
//
// Run on an X display, e.g.: tools/test-session build/bench/VideoStreamBench
// Options: --pairs N (3)  --seconds S (10)  --cpus N (2)  --quality-frames N (90)
//          --no-still  --no-quality
#include "BenchHarness.h"
#include "LiveCapture.h"
#include "support/MediaProbe.h"

#include "Services/CaptureScreen/CaptureScreenService.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Dispatch/QtMainQueue.h"
#include "platform/Dispatch/SerialQueue.h"
#include "platform/Dispatch/TaskPool.h"
#include "platform/Media/AssetWriter.h"
#include "platform/ScreenCapture/X11CaptureStream.h"
#include "platform/ScreenCapture/X11ScreenCapture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kRate = 30;

struct Options {
    int pairs = 3;
    int seconds = 10;
    int cpus = 2;
    int qualityFrames = 90;
    bool still = true;
    bool quality = true;
};

// ---- reading a recording back ---------------------------------------------

struct FileFigures {
    bool opened = false;
    int decodedFrames = 0;
    double durationSeconds = 0;
    std::string profile = "?";
    int level = 0;
    long bytes = 0;
};

// Decodes every frame of the file's video track; `each` (optional) sees the
// decoded pictures in order.
FileFigures readRecording(const std::string& path, const std::function<void(const AVFrame&)>& each = {}) {
    FileFigures figures;
    std::error_code error;
    figures.bytes = static_cast<long>(std::filesystem::file_size(path, error));
    if (auto probe = testing_support::probeVideo(path, each)) {
        figures.opened = true;
        figures.decodedFrames = probe->decodedFrames;
        figures.durationSeconds = probe->durationSeconds;
        figures.profile = probe->profile.empty() ? "?" : probe->profile;
        figures.level = probe->level;
    }
    return figures;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The figure after the last "key=" in ffmpeg's log (its final status line);
// 0 when it never printed one (ffmpeg leaves dup/drop out while both are 0).
int lastLogFigure(const std::string& log, const std::string& key) {
    auto at = log.rfind(key + "=");
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + key.size() + 1);
}

// ---- one recording run ----------------------------------------------------

struct Run {
    int expected = 0;
    int decoded = 0;
    int duplicated = 0;  // ffmpeg's stand-in copies
    int repeats = 0;     // ours: ticks where nothing changed
    int missing = 0;
    double cpuSeconds = 0;
    double cpuPerRecordedSecond = 0;  // normalised by frames encoded
    double cpuPerSpanSecond = 0;      // over the span, whatever was encoded
    double peakMb = 0;
    double fileMb = 0;
    double durationSeconds = 0;
    std::string profile;
    int level = 0;
    bool ok = false;
};

Run figuresOf(const bench::ChildRun& child, const std::string& file, int seconds, int duplicated, int repeats) {
    Run run;
    auto read = readRecording(file);
    run.ok = child.exitStatus == 0 && read.opened;
    run.expected = seconds * kRate;
    run.decoded = read.decodedFrames;
    run.duplicated = duplicated;
    run.repeats = repeats;
    // A still step ends with its last picture once more (see AssetWriter):
    // that frame is neither a grab nor missing.
    int tail = repeats > 0 && read.decodedFrames > 1 ? 1 : 0;
    run.missing = run.expected - (read.decodedFrames - tail - duplicated) - repeats;
    run.cpuSeconds = child.cpuSeconds;
    run.cpuPerRecordedSecond = read.decodedFrames > 0 ? child.cpuSeconds / (read.decodedFrames / double(kRate)) : 0;
    run.cpuPerSpanSecond = child.cpuSeconds / seconds;
    run.peakMb = child.peakRssKb / 1024.0;
    run.fileMb = read.bytes / 1e6;
    run.durationSeconds = read.durationSeconds;
    run.profile = read.profile;
    run.level = read.level;
    return run;
}

struct Recorders {
    std::string self;
    std::string display;
    int width = 0;
    int height = 0;
    int seconds = 10;
    cpu_set_t cpus{};
    std::filesystem::path scratch;

    Run ours() const {
        auto directory = scratch / "ours";
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all);
        auto log = (scratch / "ours.log").string();
        auto counts = (scratch / "ours.counts").string();
        std::filesystem::remove(counts);
        auto child =
            bench::runChild({self, "--record", directory.string(), std::to_string(seconds), counts}, cpus, log);
        std::string file;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            file = entry.path();
        }
        if (child.exitStatus != 0) {
            std::fprintf(stderr, "our recording failed (status %d): %s\n", child.exitStatus, readText(log).c_str());
        }
        int pictures = 0;
        int repeats = 0;
        std::ifstream(counts) >> pictures >> repeats;
        auto run = figuresOf(child, file, seconds, 0, repeats);
        std::filesystem::remove_all(directory);
        return run;
    }

    Run ffmpeg() const {
        auto file = (scratch / "ffmpeg.mp4").string();
        auto log = (scratch / "ffmpeg.log").string();
        std::filesystem::remove(file);
        std::string size = std::to_string(width) + "x" + std::to_string(height);
        auto child = bench::runChild({"ffmpeg", "-hide_banner", "-nostdin", "-stats", "-y", "-f", "x11grab",
                                      "-framerate", std::to_string(kRate), "-video_size", size, "-i", display, "-t",
                                      std::to_string(seconds), "-c:v", "libx264", "-preset", "veryfast", "-b:v", "6M",
                                      "-profile:v", "high", "-pix_fmt", "yuv420p", file},
                                     cpus, log);
        auto text = readText(log);
        if (child.exitStatus != 0) {
            std::fprintf(stderr, "ffmpeg failed (status %d): %s\n", child.exitStatus, text.c_str());
        }
        auto run = figuresOf(child, file, seconds, lastLogFigure(text, "dup"), 0);
        std::filesystem::remove(file);
        return run;
    }
};

// ---- printing -------------------------------------------------------------

void printFigure(const char* what, const char* unit, int decimals, const std::vector<Run>& ours,
                 const std::vector<Run>& reference, const std::function<double(const Run&)>& pick, bool ratio = true) {
    std::vector<double> a;
    std::vector<double> b;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size() && i < reference.size(); ++i) {
        a.push_back(pick(ours[i]));
        b.push_back(pick(reference[i]));
        if (pick(reference[i]) != 0) {
            ratios.push_back(pick(ours[i]) / pick(reference[i]));
        }
    }
    std::printf("  %-28s ours %-26s ffmpeg veryfast %-26s", what, bench::formatSpread(bench::summarize(a), unit, decimals).c_str(),
                bench::formatSpread(bench::summarize(b), unit, decimals).c_str());
    if (ratio && !ratios.empty()) {
        std::printf(" ratio %s", bench::formatSpread(bench::summarize(ratios), "", 2).c_str());
    }
    std::printf("\n");
}

std::string profileText(const std::vector<Run>& runs) {
    std::string text;
    for (const auto& run : runs) {
        char one[64];
        std::snprintf(one, sizeof one, "%s%s %d.%d", text.empty() ? "" : ", ", run.profile.c_str(), run.level / 10,
                      run.level % 10);
        text += one;
    }
    return text;
}

void runScene(const char* title, const Recorders& recorders, int pairs, bool normalised) {
    std::printf("%s\n", title);
    std::fflush(stdout);
    std::vector<Run> ours;
    std::vector<Run> reference;
    bench::alternatePairs(
        pairs,
        [&] {
            ours.push_back(recorders.ours());
            return ours.back().cpuSeconds;
        },
        [&] {
            reference.push_back(recorders.ffmpeg());
            return reference.back().cpuSeconds;
        });
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (!ours[i].ok || !reference[i].ok) {
            std::printf("  pair %zu: a recording failed (ours %s, ffmpeg %s)\n", i + 1, ours[i].ok ? "ok" : "FAILED",
                        reference[i].ok ? "ok" : "FAILED");
        }
    }
    int expected = recorders.seconds * kRate;
    char missing[64];
    std::snprintf(missing, sizeof missing, "frames missing (of %d)", expected);
    printFigure(missing, "", 0, ours, reference, [](const Run& run) { return double(run.missing); }, false);
    printFigure("  ffmpeg's copies (dup=)", "", 0, ours, reference, [](const Run& run) { return double(run.duplicated); },
                false);
    printFigure("  ours' repeats (no change)", "", 0, ours, reference, [](const Run& run) { return double(run.repeats); },
                false);
    printFigure("frames in the file", "", 0, ours, reference, [](const Run& run) { return double(run.decoded); }, false);
    if (normalised) {
        printFigure("CPU s per recorded s", "", 3, ours, reference, [](const Run& run) { return run.cpuPerRecordedSecond; });
    }
    printFigure("CPU s per second of span", "", 3, ours, reference, [](const Run& run) { return run.cpuPerSpanSecond; });
    printFigure("peak RSS", "MB", 0, ours, reference, [](const Run& run) { return run.peakMb; });
    printFigure("file", "MB", 2, ours, reference, [](const Run& run) { return run.fileMb; });
    printFigure("duration", "s", 2, ours, reference, [](const Run& run) { return run.durationSeconds; }, false);
    std::printf("  profile/level read back: ours %s; ffmpeg %s\n", profileText(ours).c_str(),
                profileText(reference).c_str());
    std::fflush(stdout);
}

// ---- the child that records through our path -----------------------------

// Notes when the first frame of the step was grabbed, and counts the samples
// handed to the step: pictures of their own and repeats.
class FirstFrameStreams : public platform::CaptureStreams {
public:
    explicit FirstFrameStreams(std::shared_ptr<platform::CaptureStreams> inner) : inner_(std::move(inner)) {}
    std::atomic<bool> counting{true};
    std::atomic<int> pictures{0};
    std::atomic<int> repeats{0};
    std::shared_ptr<platform::CaptureStream> makeStream(const platform::CaptureSource& source,
                                                        const platform::StreamConfiguration& configuration,
                                                        platform::StreamStopHandler stop) override {
        return std::make_shared<Noting>(inner_->makeStream(source, configuration, std::move(stop)), *this);
    }
    std::promise<platform::MediaTime> first;
    std::atomic<bool> seen{false};

private:
    class Noting : public platform::CaptureStream {
    public:
        Noting(std::shared_ptr<platform::CaptureStream> inner, FirstFrameStreams& owner)
            : inner_(std::move(inner)), owner_(owner) {}
        void addStreamOutput(platform::StreamSampleHandler handler, std::shared_ptr<platform::Executor> queue) override {
            inner_->addStreamOutput(
                [this, handler](platform::CaptureStream& stream, const platform::SampleBuffer& sample) {
                    if (sample.imageBuffer() && !owner_.seen.exchange(true)) {
                        owner_.first.set_value(sample.presentationTimeStamp());
                    }
                    handler(stream, sample);
                    if (owner_.counting && sample.imageBuffer()) {
                        ++(sample.imageBuffer()->repeatedFrame() ? owner_.repeats : owner_.pictures);
                    }
                },
                std::move(queue));
        }
        void startCapture(platform::StreamCompletion completion) override { inner_->startCapture(std::move(completion)); }
        void stopCapture(platform::StreamCompletion completion) override { inner_->stopCapture(std::move(completion)); }

    private:
        std::shared_ptr<platform::CaptureStream> inner_;
        FirstFrameStreams& owner_;
    };
    std::shared_ptr<platform::CaptureStreams> inner_;
};

// Records `seconds` of the first display into `directory` as a user's video
// step is recorded. The step stops half a frame before tick seconds x 30
// (counted from the first frame's grab), so exactly seconds x 30 ticks fall in
// it; the counts of pictures and repeats go to `countsFile`.
int recordOurs(int argc, char** argv, const std::string& directory, int seconds, const std::string& countsFile) {
    QCoreApplication app(argc, argv);
    auto capture = bench::installLiveCapture();
    if (!capture) {
        return 2;
    }
    auto streams = std::make_shared<FirstFrameStreams>(std::make_shared<platform::X11CaptureStreams>());
    auto content = capture->shareableContent(false, false);
    if (!content.content || content.content->displays.empty()) {
        std::cerr << "no display to record\n";
        return 2;
    }
    int status = 0;
    {
        CaptureScreenService service({nullptr, streams, directory});
        std::promise<bool> finished;
        service.setVideoStepCaptureFinish([&](VideoStepItem item) { finished.set_value(!item.data.empty()); });
        auto firstFrame = streams->first.get_future();
        service.startDisplayStream(Display(content.content->displays.front()), 1);
        if (firstFrame.wait_for(10s) != std::future_status::ready) {
            std::cerr << "no frame came\n";
            return 3;
        }
        auto first = firstFrame.get();
        std::chrono::steady_clock::time_point stopAt(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            first + std::chrono::seconds(seconds) - std::chrono::nanoseconds(1'000'000'000 / kRate / 2)));
        std::this_thread::sleep_until(stopAt);
        streams->counting = false;
        service.stopCapture();
        auto result = finished.get_future();
        status = result.wait_for(60s) == std::future_status::ready && result.get() ? 0 : 4;
        std::ofstream(countsFile) << streams->pictures.load() << " " << streams->repeats.load() << "\n";
    }
    platform::Dispatch::install({});
    return status;
}

// ---- quality: the same frames through both encoders -----------------------

// Grabs `count` frames of the display through our capture stream into a
// scratch file of raw BGRA frames.
bool grabFrames(const std::string& rawFile, int count, int& width, int& height) {
    platform::X11CaptureStreams streams;
    auto capture = platform::ScreenCapture::sharedPointer();
    auto content = capture->shareableContent(false, false);
    if (!content.content || content.content->displays.empty()) {
        return false;
    }
    auto stream = streams.makeStream(platform::CaptureSource::display(content.content->displays.front().displayID), {},
                                     nullptr);
    auto queue = std::make_shared<platform::SerialQueue>("bench.grab");
    std::FILE* out = std::fopen(rawFile.c_str(), "wb");
    if (!out) {
        return false;
    }
    std::atomic<int> written{0};
    std::promise<void> done;
    stream->addStreamOutput(
        [&](platform::CaptureStream&, const platform::SampleBuffer& sample) {
            const auto& image = sample.imageBuffer();
            if (!image || written >= count) {
                return;
            }
            width = image->width();
            height = image->height();
            for (int y = 0; y < image->height(); ++y) {
                std::fwrite(image->data() + static_cast<std::size_t>(y) * image->bytesPerRow(), 4,
                            static_cast<std::size_t>(image->width()), out);
            }
            if (++written == count) {
                done.set_value();
            }
        },
        queue);
    std::promise<std::optional<platform::ErrorObject>> started;
    stream->startCapture([&](std::optional<platform::ErrorObject> error) { started.set_value(error); });
    if (started.get_future().get()) {
        std::fclose(out);
        return false;
    }
    done.get_future().wait();
    std::promise<void> stopped;
    stream->stopCapture([&](std::optional<platform::ErrorObject>) { stopped.set_value(); });
    stopped.get_future().wait();
    queue->sync([] {});
    std::fclose(out);
    return written == count;
}

class RawFrames {
public:
    RawFrames(const std::string& file, int width, int height)
        : in_(file, std::ios::binary), width_(width), height_(height),
          bytes_(static_cast<std::size_t>(width) * height * 4) {}
    // The next frame, or null at the end.
    std::shared_ptr<platform::PixelBuffer> next() {
        auto frame = platform::PixelBuffer::allocate(width_, height_);
        if (!in_.read(reinterpret_cast<char*>(frame->mutableData()), static_cast<std::streamsize>(bytes_))) {
            return nullptr;
        }
        return frame;
    }

private:
    std::ifstream in_;
    int width_;
    int height_;
    std::size_t bytes_;
};

bool encodeOurs(const std::string& rawFile, int width, int height, int count, const std::string& output) {
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    platform::AssetWriter writer(fd, "quality.mp4", platform::FileType::mpeg4);
    platform::VideoOutputSettings settings{platform::VideoCodec::h264, width, height,
                                           {6'000'000, platform::H264ProfileLevel::highAutoLevel}};
    auto input = std::make_shared<platform::AssetWriterInput>(platform::MediaType::video, settings, nullptr);
    writer.addInput(input);
    platform::PixelBufferAdaptor adaptor(input);
    if (!writer.startWriting()) {
        return false;
    }
    writer.startSessionAtSourceTime(platform::MediaTime(0));
    RawFrames frames(rawFile, width, height);
    for (int i = 0; i < count; ++i) {
        auto frame = frames.next();
        while (!input->isReadyForMoreMediaData()) {
            std::this_thread::sleep_for(1ms);
        }
        if (!frame || !adaptor.appendPixelBuffer(frame, platform::MediaTime(std::int64_t(i) * 1'000'000'000 / kRate))) {
            return false;
        }
    }
    input->markAsFinished();
    std::promise<void> finished;
    writer.finishWriting([&] { finished.set_value(); });
    finished.get_future().wait();
    return writer.status() == platform::AssetWriter::Status::completed;
}

// libx264 through libavcodec as ffmpeg's command line drives it: swscale
// BGRA->YUV420P with its default filter (bicubic), here with the BT.709
// matrix the file is tagged with, then the preset at the same bit rate.
bool encodeReference(const std::string& rawFile, int width, int height, int count, const std::string& output,
                     const char* preset) {
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", output.c_str()) < 0) {
        return false;
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = {1, kRate};
    codec->framerate = {kRate, 1};
    codec->bit_rate = 6'000'000;
    codec->colorspace = AVCOL_SPC_BT709;
    codec->color_range = AVCOL_RANGE_MPEG;
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", preset, 0);
    av_dict_set(&options, "profile", "high", 0);
    bool ok = avcodec_open2(codec, encoder, &options) >= 0;
    av_dict_free(&options);
    AVStream* stream = ok ? avformat_new_stream(format, nullptr) : nullptr;
    ok = stream && avcodec_parameters_from_context(stream->codecpar, codec) >= 0;
    if (ok) {
        stream->time_base = codec->time_base;
        ok = avio_open(&format->pb, output.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
    }
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    auto writePackets = [&] {
        while (avcodec_receive_packet(codec, packet) >= 0) {
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format, packet);
        }
    };
    RawFrames frames(rawFile, width, height);
    for (int i = 0; ok && i < count; ++i) {
        auto source = frames.next();
        if (!source) {
            ok = false;
            break;
        }
        av_frame_make_writable(frame);
        const std::uint8_t* planes[4] = {source->data(), nullptr, nullptr, nullptr};
        const int strides[4] = {source->bytesPerRow(), 0, 0, 0};
        sws_scale(sws, planes, strides, 0, height, frame->data, frame->linesize);
        frame->pts = i;
        avcodec_send_frame(codec, frame);
        writePackets();
    }
    if (ok) {
        avcodec_send_frame(codec, nullptr);
        writePackets();
        ok = av_write_trailer(format) >= 0;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(sws);
    avcodec_free_context(&codec);
    if (format->pb) {
        avio_closep(&format->pb);
    }
    avformat_free_context(format);
    return ok;
}

// PSNR of a file's decoded frames against the raw source frames, in RGB:
// every decoded picture goes back to BGRA through one swscale conversion
// (BT.709, limited range: what both files are tagged with).
double psnrAgainstSource(const std::string& file, const std::string& rawFile, int width, int height) {
    RawFrames source(rawFile, width, height);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 4);
    SwsContext* sws = nullptr;
    double squaredError = 0;
    double samples = 0;
    readRecording(file, [&](const AVFrame& frame) {
        auto original = source.next();
        if (!original) {
            return;
        }
        sws = sws_getCachedContext(sws, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), width,
                                   height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
        std::uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {width * 4, 0, 0, 0};
        sws_scale(sws, frame.data, frame.linesize, 0, height, planes, strides);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* a = original->data() + static_cast<std::size_t>(y) * original->bytesPerRow();
            const std::uint8_t* b = rgb.data() + static_cast<std::size_t>(y) * width * 4;
            for (int x = 0; x < width * 4; ++x) {
                if ((x & 3) != 3) {
                    double d = double(a[x]) - double(b[x]);
                    squaredError += d * d;
                    samples += 1;
                }
            }
        }
    });
    sws_freeContext(sws);
    if (samples == 0) {
        return 0;
    }
    double mse = squaredError / samples;
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

void runQuality(const std::filesystem::path& scratch, int count) {
    std::printf("quality: the same %d grabbed frames of the moving display, 6 Mb/s High, decoded and compared "
                "with the source in RGB\n",
                count);
    std::fflush(stdout);
    auto raw = (scratch / "frames.bgra").string();
    int width = 0;
    int height = 0;
    if (!grabFrames(raw, count, width, height)) {
        std::printf("  could not grab the frames\n");
        return;
    }
    auto ours = (scratch / "quality-ours.mp4").string();
    auto veryfast = (scratch / "quality-veryfast.mp4").string();
    auto superfast = (scratch / "quality-superfast.mp4").string();
    bool encoded = encodeOurs(raw, width, height, count, ours) &&
                   encodeReference(raw, width, height, count, veryfast, "veryfast") &&
                   encodeReference(raw, width, height, count, superfast, "superfast");
    if (!encoded) {
        std::printf("  an encode failed\n");
    } else {
        double a = psnrAgainstSource(ours, raw, width, height);
        double b = psnrAgainstSource(veryfast, raw, width, height);
        double c = psnrAgainstSource(superfast, raw, width, height);
        std::printf("  PSNR  ours %.2f dB (%.2f MB)  libx264 veryfast %.2f dB (%.2f MB)  difference %+.2f dB"
                    "   [libx264 superfast %.2f dB (%.2f MB)]\n",
                    a, std::filesystem::file_size(ours) / 1e6, b, std::filesystem::file_size(veryfast) / 1e6, a - b,
                    c, std::filesystem::file_size(superfast) / 1e6);
    }
    for (const auto& file : {raw, ours, veryfast, superfast}) {
        std::filesystem::remove(file);
    }
}

// ---- the display ----------------------------------------------------------

bool displaySize(int& width, int& height) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    width = screen->width_in_pixels;
    height = screen->height_in_pixels;
    xcb_disconnect(connection);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "--record") == 0) {
        return recordOurs(argc, argv, argv[2], std::atoi(argv[3]), argv[4]);
    }
    const char* display = std::getenv("DISPLAY");
    int width = 0;
    int height = 0;
    if (!display || !*display || !displaySize(width, height)) {
        std::cerr << "VideoStreamBench needs an X display (run it under tools/test-session)\n";
        return 2;
    }
    for (const char* tool : {"ffmpeg", "ffplay"}) {
        if (!bench::commandExists(tool)) {
            std::cerr << "VideoStreamBench needs " << tool << " (package ffmpeg)\n";
            return 2;
        }
    }
    Options options;
    options.pairs = std::max(1, bench::intOption(argc, argv, "--pairs", options.pairs));
    options.seconds = std::max(1, bench::intOption(argc, argv, "--seconds", options.seconds));
    options.cpus = std::max(1, bench::intOption(argc, argv, "--cpus", options.cpus));
    options.qualityFrames = std::max(10, bench::intOption(argc, argv, "--quality-frames", options.qualityFrames));
    options.still = !bench::flag(argc, argv, "--no-still");
    options.quality = !bench::flag(argc, argv, "--no-quality");

    QCoreApplication app(argc, argv);
    platform::Dispatch::install({std::make_shared<platform::QtMainQueue>(), std::make_shared<platform::TaskPool>()});
    auto capture = platform::X11ScreenCapture::connect();
    if (!capture) {
        std::cerr << "cannot connect to " << display << "\n";
        return 2;
    }
    platform::ScreenCapture::install(capture);

    Recorders recorders;
    recorders.self = std::filesystem::read_symlink("/proc/self/exe");
    recorders.display = display;
    recorders.width = width;
    recorders.height = height;
    recorders.seconds = options.seconds;
    recorders.cpus = bench::pickCpus(options.cpus);
    recorders.scratch = std::filesystem::temp_directory_path() / ("quorvane-videobench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(recorders.scratch);
    std::filesystem::permissions(recorders.scratch, std::filesystem::perms::owner_all);
    auto contentCpus = bench::cpusAfter(options.cpus);

    std::printf("VideoStreamBench  load %s  recorders on CPUs %s, content on CPUs %s (of %zu allowed)  display %dx%d "
                "(%s)  pairs %d  span %d s at %d fps\n",
                bench::loadAverage().c_str(), bench::describeCpus(recorders.cpus).c_str(),
                bench::describeCpus(contentCpus).c_str(), bench::allowedCpus().size(), width, height, display,
                options.pairs, options.seconds, kRate);

    std::string size = std::to_string(width) + "x" + std::to_string(height);
    int player = bench::startChild({"ffplay", "-loglevel", "error", "-an", "-fs", "-f", "lavfi",
                                    "testsrc2=size=" + size + ":rate=30"},
                                   contentCpus);
    std::this_thread::sleep_for(3s);
    runScene("moving: the whole display changes 30 times a second (ffplay testsrc2, full screen)", recorders,
             options.pairs, true);
    if (options.quality) {
        runQuality(recorders.scratch, options.qualityFrames);
    }
    bench::stopChild(player);

    if (options.still) {
        player = bench::startChild({"ffplay", "-loglevel", "error", "-an", "-left", "200", "-top", "200", "-noborder",
                                    "-f", "lavfi", "testsrc2=size=320x240:rate=30"},
                                   contentCpus);
        std::this_thread::sleep_for(3s);
        runScene("mostly still: a 320x240 window moves at 30 fps, the rest of the display is still", recorders,
                 options.pairs, false);
        bench::stopChild(player);
    }
    std::printf("load at the end %s\n", bench::loadAverage().c_str());
    std::filesystem::remove_all(recorders.scratch);
    platform::Dispatch::install({});
    return 0;
}
