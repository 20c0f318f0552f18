// The click-to-PNG path of a screenshot step and the image treatment alone,
// beside a standard tool's grab-and-PNG of the same display.
//
// Run on an X display, e.g.: tools/test-session build/bench/ScreenshotBench
#include "Services/CaptureScreen/CaptureScreenService.h"

#include "platform/Imaging/ImageScaler.h"
#include "platform/Imaging/PngEncoder.h"
#include "platform/ScreenCapture/X11ScreenCapture.h"
#include "platform/TempDir/TempDir.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Something like a desktop: panels of flat colour, gradients and runs of
// "text" pixels, so compression has realistic work to do.
platform::Image desktopLikePicture(int width, int height) {
    platform::Image image(width, height);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t panel = ((x / 240) + (y / 180)) % 3 == 0 ? 0xFFF4F4F4u : 0xFF2B3A55u;
            std::uint32_t gradient = 0xFF000000u | std::uint32_t(x * 255 / width) << 16 | std::uint32_t(y * 255 / height) << 8 | 0x80u;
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
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, std::uint16_t(picture.width()), std::uint16_t(rows), 0,
                      std::int16_t(top), 0, 24, std::uint32_t(picture.stride() * rows), picture.row(top));
    }
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

struct Figure {
    double best = 1e300;
    double mean = 0;
};

template <typename Work>
Figure measure(int runs, Work&& work) {
    Figure figure;
    work();  // warm-up
    double total = 0;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        work();
        double elapsed = millisecondsSince(start);
        figure.best = std::min(figure.best, elapsed);
        total += elapsed;
    }
    figure.mean = total / runs;
    return figure;
}

void print(const char* what, const Figure& figure, double megapixels) {
    std::printf("%-46s mean %8.1f ms  best %8.1f ms  %7.1f MP/s\n", what, figure.mean, figure.best,
                megapixels / (figure.mean / 1000.0));
}

} // namespace

int main() {
    auto capture = platform::X11ScreenCapture::connect();
    if (!capture) {
        std::fprintf(stderr, "no X display: run under tools/test-session\n");
        return 1;
    }
    platform::ScreenCapture::install(capture);
    auto monitors = capture->monitors();
    const auto& monitor = monitors.front();
    int width = int(monitor.root.width), height = int(monitor.root.height);
    xcb_connection_t* drawer = xcb_connect(nullptr, nullptr);
    showOnDisplay(drawer, desktopLikePicture(width, height));

    const int runs = 10;
    double displayMP = width * height / 1e6;
    std::printf("display %dx%d, %d runs each\n", width, height, runs);

    auto content = capture->shareableContent(false, true);
    Display display(content.content->displays.front());
    platform::Size size = CaptureScreenService::displayCaptureSize(display.scDisplay);
    platform::ScreenshotConfiguration configuration;
    configuration.width = int(size.width);
    configuration.height = int(size.height);
    auto source = platform::CaptureSource::display(display.scDisplay.displayID);

    std::size_t pngBytes = 0;
    print("grab only", measure(runs, [&] { capture->takeScreenshot(source, configuration); }), displayMP);
    print("grab + enhance + PNG (click to PNG)", measure(runs, [&] {
              auto shot = capture->takeScreenshot(source, configuration);
              auto enhanced = CaptureScreenService::enhancedScreenshot(*shot.image);
              pngBytes = platform::encodePng(*enhanced).size();
          }),
          displayMP);
    std::printf("%-46s %zu bytes\n", "  PNG size", pngBytes);
    auto shot = capture->takeScreenshot(source, configuration);
    print("grab + PNG (no enhancement)", measure(runs, [&] { platform::encodePng(*capture->takeScreenshot(source, configuration).image); }),
          displayMP);
    print("PNG encode only", measure(runs, [&] { platform::encodePng(*shot.image); }), displayMP);

    platform::Image large = platform::scaleImage(desktopLikePicture(1440, 900), 2880, 1800);
    print("enhance only, 2880x1800", measure(runs, [&] { CaptureScreenService::enhancedScreenshot(large); }),
          2880 * 1800 / 1e6);

    std::string out = "/dev/null";
    if (std::system("command -v import >/dev/null 2>&1") == 0) {
        print("import -window root png:- (ImageMagick)",
              measure(3, [&] { (void)std::system("import -window root png:- > /dev/null 2>&1"); }), displayMP);
    }
    if (std::system("command -v scrot >/dev/null 2>&1") == 0) {
        // The user's own temporary folder, not shared /tmp, quoted for the shell.
        std::string target = (platform::TempDir::forUser().path() / "quorvane-bench-scrot.png").string();
        std::string quoted = "'";
        for (char c : target) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        quoted += "'";
        std::string command = "scrot -o " + quoted + " >/dev/null 2>&1";
        print("scrot (PNG to a file)", measure(3, [&] { (void)std::system(command.c_str()); }), displayMP);
        std::remove(target.c_str());
    }
    xcb_disconnect(drawer);
    return 0;
}
