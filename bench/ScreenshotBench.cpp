// A click's screenshot as a recording makes it (grab of the display at its
// own size, the enhancement, the PNG of the enhanced image), beside the whole
// runs of `scrot` and `import -window root` on the same screen content.
//
// First click: a fresh process per sample that starts as the app does
// (queues, display connection), starts a recording (its capture service),
// waits as a user would before the first click, and takes one click's
// screenshot. Warm clicks: later clicks in one process. Ours and each
// reference run alternately in pairs, every process held to the same CPUs
// (the first allowed ones); medians with their spread.
//
// Run on an X display, e.g.:
//   tools/test-session build/bench/ScreenshotBench [--pairs N] [--cpus N]
#include "Services/CaptureScreen/CaptureScreenService.h"

#include "BenchHarness.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Dispatch/QtMainQueue.h"
#include "platform/Dispatch/TaskPool.h"
#include "platform/Imaging/PngEncoder.h"
#include "platform/ScreenCapture/X11ScreenCapture.h"
#include "platform/TempDir/TempDir.h"

// Qt's application header declares X11's `Display`, which the app's own
// capture type of that name hides: renamed here (same type).
#define Display QtX11Display
#include <QGuiApplication>
#undef Display
#include <QFont>
#include <QImage>
#include <QPainter>

#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Something like a desktop: panels of flat colour, gradients and runs of
// "text" pixels, so compression has realistic work to do. The timed figures
// use this picture.
platform::Image desktopLikePicture(int width, int height) {
    platform::Image image(width, height);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t panel = ((x / 240) + (y / 180)) % 3 == 0 ? 0xFFF4F4F4u : 0xFF2B3A55u;
            std::uint32_t gradient =
                0xFF000000u | std::uint32_t(x * 255 / width) << 16 | std::uint32_t(y * 255 / height) << 8 | 0x80u;
            image.setPixel(x, y, (x / 240) % 4 == 3 ? gradient : panel);
        }
    }
    for (int line = 0; line < height / 14; ++line) {
        int y0 = line * 14 + 3;
        for (int x = 20; x < width - 20; ++x) {
            if (random() % 5 < 2) {
                for (int dy = 0; dy < 9 && y0 + dy < height; ++dy) {
                    if (random() % 3 == 0) {
                        image.setPixel(x, y0 + dy, 0xFF111111u);
                    }
                }
            }
        }
    }
    return image;
}

// Windows of text drawn by the font renderer (antialiased glyphs that
// repeat, as real text does) on a flat desktop: the second screen content
// for the PNG sizes.
platform::Image renderedTextDesktop(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(0x2B3A55));
    QPainter painter(&picture);
    const QString words = QStringLiteral(
        "The quick brown fox jumps over the lazy dog. Settings Recording Upload Share File Edit View Help 0123456789 ");
    painter.fillRect(QRect(0, 0, width, 28), QColor(0x1E1E1E));
    int windows = std::max(1, width / 480);
    for (int w = 0; w < windows; ++w) {
        QRect frame(40 + w * 470, 60 + (w % 2) * 60, 450, std::max(100, height - 200));
        painter.fillRect(frame, w % 2 ? QColor(0xF4F4F4) : QColor(0xFFFFFF));
        painter.fillRect(QRect(frame.x(), frame.y(), frame.width(), 28), QColor(0xDDDDE8));
        painter.setPen(Qt::black);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10 + w % 4));
        for (int line = 0; 48 + line * (16 + w % 4) < frame.height(); ++line) {
            painter.drawText(frame.x() + 8, frame.y() + 48 + line * (16 + w % 4), words.mid((line * 7) % 40, 60));
        }
    }
    painter.end();
    platform::Image image(width, height);
    for (int y = 0; y < height; ++y) {
        std::memcpy(image.mutableRow(y), picture.constScanLine(y), static_cast<std::size_t>(width) * 4);
    }
    return image;
}

// Shows the picture full-screen in a window and waits until it is drawn.
void showOnDisplay(xcb_connection_t* connection, const platform::Image& picture) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_window_t window = xcb_generate_id(connection);
    std::uint32_t values[] = {0, 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, std::uint16_t(picture.width()),
                      std::uint16_t(picture.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, window);
    xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    int band = 64;
    for (int top = 0; top < picture.height(); top += band) {
        int rows = std::min(band, picture.height() - top);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, std::uint16_t(picture.width()),
                      std::uint16_t(rows), 0, std::int16_t(top), 0, 24, std::uint32_t(picture.stride() * rows),
                      picture.row(top));
    }
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// What one click costs on the real path, in milliseconds, stage by stage.
struct Click {
    double grab = 0;
    double enhance = 0;
    double png = 0;
    std::size_t bytes = 0;
    double total() const { return grab + enhance + png; }
};

// The display as a recording of the whole screen holds it.
Display firstDisplay() {
    auto content = platform::ScreenCapture::shared().shareableContent(false, true);
    if (!content.content || content.content->displays.empty()) {
        std::fprintf(stderr, "no display to capture\n");
        std::exit(1);
    }
    return Display(content.content->displays.front());
}

Click clickToPng(CaptureScreenService& service, const Display& display) {
    Click click;
    auto start = Clock::now();
    std::promise<CaptureScreenService::ScreenshotResult> answer;
    service.captureDisplayScreenshot(display, [&answer](CaptureScreenService::ScreenshotResult result) {
        answer.set_value(std::move(result));
    });
    auto result = answer.get_future().get();
    if (!result.image) {
        std::fprintf(stderr, "the screenshot failed\n");
        std::exit(1);
    }
    click.grab = millisecondsSince(start);
    start = Clock::now();
    auto enhanced = CaptureScreenService::enhancedScreenshot(*result.image);
    if (!enhanced) {
        std::fprintf(stderr, "the enhancement failed\n");
        std::exit(1);
    }
    click.enhance = millisecondsSince(start);
    start = Clock::now();
    click.bytes = platform::encodePng(*enhanced).size();
    click.png = millisecondsSince(start);
    return click;
}

// What the app's launch sets up: the queues and the display connection.
std::shared_ptr<platform::X11ScreenCapture> launch() {
    platform::Dispatch::install({std::make_shared<platform::QtMainQueue>(), std::make_shared<platform::TaskPool>()});
    auto capture = platform::X11ScreenCapture::connect();
    if (capture) {
        platform::ScreenCapture::install(capture);
    }
    return capture;
}

// The child of a first-click sample: the app's launch, a recording's start,
// a pause as the user's first click comes, one click. Writes
// "start-ms click-ms grab-ms enhance-ms png-ms bytes" to `output`.
int firstClickChild(int argc, char** argv, const std::string& output) {
    QGuiApplication app(argc, argv);
    if (!launch()) {
        return 2;
    }
    Display display = firstDisplay();
    auto start = Clock::now();
    CaptureScreenService service;
    double started = millisecondsSince(start);
    // A recording begins with a 3-second countdown; no click comes sooner
    // than this after its start.
    usleep(500 * 1000);
    Click click = clickToPng(service, display);
    std::ofstream(output) << started << ' ' << click.total() << ' ' << click.grab << ' ' << click.enhance << ' '
                          << click.png << ' ' << click.bytes << '\n';
    platform::Dispatch::install({});
    return 0;
}

std::vector<double> readNumbers(const std::string& path) {
    std::ifstream in(path);
    std::vector<double> numbers;
    double value = 0;
    while (in >> value) {
        numbers.push_back(value);
    }
    return numbers;
}

void printPairs(const char* ours, const char* reference, const bench::PairedSamples& samples) {
    std::printf("  %-34s %s\n", ours, bench::formatSpread(bench::summarize(samples.ours), "ms").c_str());
    std::printf("  %-34s %s\n", reference, bench::formatSpread(bench::summarize(samples.reference), "ms").c_str());
    std::printf("  %-34s %s\n", "ratio (ours / reference, by pair)",
                bench::formatSpread(bench::summarize(samples.ratios), "", 2).c_str());
}

long fileSize(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<long>(size);
}

} // namespace

int main(int argc, char** argv) {
    int pairs = 9;
    int cpus = 2;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--first-click" && i + 1 < argc) {
            return firstClickChild(argc, argv, argv[i + 1]);
        }
        if (argument == "--pairs" && i + 1 < argc) {
            pairs = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--cpus" && i + 1 < argc) {
            cpus = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--pairs N] [--cpus N]\n", argv[0]);
            return 2;
        }
    }
    QGuiApplication app(argc, argv);
    auto capture = launch();
    if (!capture) {
        std::fprintf(stderr, "no X display: run under tools/test-session\n");
        return 1;
    }
    cpu_set_t recorders = bench::pickCpus(cpus);
    bench::pinSelf(recorders);

    auto monitors = capture->monitors();
    int width = int(monitors.front().root.width), height = int(monitors.front().root.height);
    xcb_connection_t* drawer = xcb_connect(nullptr, nullptr);
    showOnDisplay(drawer, desktopLikePicture(width, height));
    std::printf("load %s | CPUs %s (from affinity) | display %dx%d | %d pairs\n", bench::loadAverage().c_str(),
                bench::describeCpus(recorders).c_str(), width, height, pairs);

    auto folder = platform::TempDir::forUser().path();
    const std::string scrotFile = (folder / "quorvane-bench-scrot.png").string();
    const std::string importFile = (folder / "quorvane-bench-import.png").string();
    const std::string childOutput = (folder / "quorvane-bench-first-click.txt").string();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

    Display display = firstDisplay();
    CaptureScreenService service;
    std::vector<Click> warmClicks;
    std::vector<double> recordingStarts;
    std::vector<Click> firstClicks;
    std::function<double()> warm = [&] {
        warmClicks.push_back(clickToPng(service, display));
        return warmClicks.back().total();
    };
    std::function<double()> first = [&] {
        std::remove(childOutput.c_str());
        auto run = bench::runChild({self, "--first-click", childOutput}, recorders);
        auto numbers = readNumbers(childOutput);
        if (run.exitStatus != 0 || numbers.size() != 6) {
            std::fprintf(stderr, "the first-click child failed\n");
            std::exit(1);
        }
        recordingStarts.push_back(numbers[0]);
        firstClicks.push_back(Click{numbers[2], numbers[3], numbers[4], static_cast<std::size_t>(numbers[5])});
        return numbers[1];
    };
    auto tool = [&recorders](std::vector<std::string> argv) -> std::function<double()> {
        return [&recorders, argv] {
            auto run = bench::runChild(argv, recorders);
            if (run.exitStatus != 0) {
                std::fprintf(stderr, "%s failed\n", argv[0].c_str());
                std::exit(1);
            }
            return run.wallSeconds * 1000;
        };
    };
    auto scrot = tool({"scrot", "-o", scrotFile});
    auto import = tool({"import", "-window", "root", importFile});
    bool haveScrot = bench::commandExists("scrot");
    bool haveImport = bench::commandExists("import");

    warm();  // a recording's first click; the warm ones come after it
    warmClicks.clear();

    std::printf("\nclick -> PNG: ours from the click to the PNG bytes, the references' whole runs (wall time)\n");
    if (haveScrot) {
        std::printf("warm click vs scrot\n");
        printPairs("ours (warm click)", "scrot", bench::alternatePairs(pairs, warm, scrot));
        std::printf("first click vs scrot\n");
        printPairs("ours (first click)", "scrot", bench::alternatePairs(pairs, first, scrot));
    }
    if (haveImport) {
        std::printf("warm click vs import\n");
        printPairs("ours (warm click)", "import -window root", bench::alternatePairs(pairs, warm, import));
        std::printf("first click vs import\n");
        printPairs("ours (first click)", "import -window root", bench::alternatePairs(pairs, first, import));
    }

    auto stages = [](const char* what, const std::vector<Click>& clicks) {
        std::vector<double> grab, enhance, png;
        for (const auto& click : clicks) {
            grab.push_back(click.grab);
            enhance.push_back(click.enhance);
            png.push_back(click.png);
        }
        std::printf("  %-6s grab %s | enhance %s | PNG %s\n", what, bench::formatSpread(bench::summarize(grab), "ms").c_str(),
                    bench::formatSpread(bench::summarize(enhance), "ms").c_str(),
                    bench::formatSpread(bench::summarize(png), "ms").c_str());
    };
    std::printf("\nour stages\n");
    stages("warm", warmClicks);
    stages("first", firstClicks);
    if (!recordingStarts.empty()) {
        std::printf("  recording start on its own thread (the preparation runs in the background): %s\n",
                    bench::formatSpread(bench::summarize(recordingStarts), "ms", 2).c_str());
    }

    std::printf("\nPNG bytes, same screen (ours: the enhanced image)\n");
    auto sizes = [&](const char* content) {
        std::size_t ours = clickToPng(service, display).bytes;
        // The same grab without the enhancement, through our encoder: what
        // the encoder itself does beside the references'.
        std::promise<CaptureScreenService::ScreenshotResult> answer;
        service.captureDisplayScreenshot(display, [&answer](CaptureScreenService::ScreenshotResult result) {
            answer.set_value(std::move(result));
        });
        auto plain = answer.get_future().get();
        std::size_t unenhanced = plain.image ? platform::encodePng(*plain.image).size() : 0;
        std::printf("  %-22s ours %zu (not enhanced: %zu)", content, ours, unenhanced);
        if (haveScrot) {
            scrot();
            long bytes = fileSize(scrotFile);
            std::printf(" | scrot %ld (ours / scrot %.2f)", bytes, double(ours) / double(bytes));
        }
        if (haveImport) {
            import();
            long bytes = fileSize(importFile);
            std::printf(" | import %ld (ours / import %.2f)", bytes, double(ours) / double(bytes));
        }
        std::printf("\n");
    };
    sizes("pixel-run desktop");
    showOnDisplay(drawer, renderedTextDesktop(width, height));
    sizes("rendered-text desktop");
    std::remove(scrotFile.c_str());
    std::remove(importFile.c_str());
    std::remove(childOutput.c_str());
    xcb_disconnect(drawer);
    platform::Dispatch::install({});
    return 0;
}
