// How long the element under a click takes to find on real toolkits: GTK 4's
// widget factory (a big tree over three stack pages) and the small test
// windows of the lookup tests, bare and under openbox. Each window's script
// prints where its controls are; every point is looked up once in a fresh
// lookup service (the first click of a recording) and then `--rounds` more
// times (later clicks), and each lookup's role and label are printed beside
// its time. Medians and worst times per window; never a pass/fail figure.
//
// Run under a test session, e.g.:
//   tools/test-session build/bench/ElementLookupBench [--rounds N] [--only widget_factory]
//       [--bare-only | --openbox-only]
#include "Input/AccessibilityElementReader.h"

#include "support/BenchHarness.h"
#include "support/SourcePaths.h"
#include "support/WindowPoints.h"
#include "support/X11TestDesktop.h"

#include "platform/Accessibility/AtspiAccessibility.h"
#include "platform/X11/X11Connection.h"

#include <QCoreApplication>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Points = std::vector<std::pair<std::string, platform::Point>>;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class Window {
public:
    explicit Window(const std::string& script) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("GTK_MODULES", "gail:atk-bridge");
        environment.insert("NO_AT_BRIDGE", "0");
        environment.insert("GTK_A11Y", "atspi");
        process_.setProcessEnvironment(environment);
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start("/usr/bin/python3",
                       {QString(QUORVANE_SOURCE_DIR) + "/tests/support/a11y/" + QString::fromStdString(script) + ".py"});
    }

    ~Window() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // The points the window prints first, in root pixels.
    std::optional<Points> points(platform::X11Connection& x11) {
        std::string output;
        auto deadline = Clock::now() + std::chrono::seconds(90);
        while (output.find("READY\n") == std::string::npos) {
            if (Clock::now() > deadline || process_.state() == QProcess::NotRunning) {
                return std::nullopt;
            }
            process_.waitForReadyRead(100);
            output += process_.readAllStandardOutput().toStdString();
        }
        Points result;
        for (const auto& [name, point] : testing_support::windowPoints(output.substr(0, output.find("READY\n")), x11)) {
            if (point) {
                result.emplace_back(name, *point);
            }
        }
        return result;
    }

private:
    QProcess process_;
};

std::string describe(const std::optional<RoleAndLabel>& element) {
    if (!element) {
        return "(nothing)";
    }
    return element->role + " \"" + element->label.value_or("<none>") + "\"";
}

void runWindow(const std::string& script, bool underOpenbox, int rounds) {
    std::optional<testing_support::ScopedOpenbox> openbox;
    if (underOpenbox) {
        openbox.emplace();
    }
    auto x11 = platform::X11Connection::open();
    Window window(script);
    auto points = x11 ? window.points(*x11) : std::nullopt;
    const char* setting = underOpenbox ? "openbox" : "bare";
    if (!points || points->empty()) {
        std::printf("%s (%s): the window printed no points\n", script.c_str(), setting);
        return;
    }
    // The application joins the accessibility bus a moment after its window
    // shows; until then every click names the window.
    {
        auto service = std::make_shared<platform::AtspiAccessibility>([](platform::Point p) { return p; });
        auto previous = platform::Accessibility::install(service);
        auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            auto found = platform::Accessibility::shared().elementAtPosition(points->front().second);
            if (found && roleAndLabel(*found).role != "AXWindow") {
                break;
            }
        }
        platform::Accessibility::install(previous);
    }

    // First clicks: a fresh service, nothing known of the application yet.
    auto service = std::make_shared<platform::AtspiAccessibility>([](platform::Point p) { return p; });
    auto previous = platform::Accessibility::install(service);
    std::vector<double> first, later;
    std::map<std::string, std::vector<double>> byPoint;
    std::map<std::string, std::string> named;
    for (int round = 0; round <= rounds; ++round) {
        for (const auto& [name, point] : *points) {
            auto start = Clock::now();
            auto found = platform::Accessibility::shared().elementAtPosition(point);
            auto element = found ? std::optional(roleAndLabel(*found)) : std::nullopt;
            double ms = millisecondsSince(start);
            (round == 0 ? first : later).push_back(ms);
            byPoint[name].push_back(ms);
            if (round == 0) {
                named[name] = describe(element);
            }
        }
    }
    platform::Accessibility::install(previous);

    std::printf("%s (%s), load %s\n", script.c_str(), setting, bench::loadAverage().c_str());
    for (const auto& [name, point] : *points) {
        std::printf("  %-14s %-34s %s\n", name.c_str(), named[name].c_str(),
                    bench::formatSpread(bench::summarize(byPoint[name]), "ms").c_str());
    }
    auto firstSpread = bench::summarize(first);
    auto laterSpread = bench::summarize(later);
    std::printf("  first lookups: median %.1f ms, worst %.1f ms; later: median %.1f ms, worst %.1f ms\n",
                firstSpread.median, firstSpread.max, laterSpread.median, laterSpread.max);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int rounds = 5;
    std::vector<std::string> windows = {"widget_factory", "gtk4_window", "gtk3_window", "chromium_window"};
    std::vector<bool> settings = {false, true};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
            windows = {argv[++i]};
        } else if (!std::strcmp(argv[i], "--bare-only")) {
            settings = {false};
        } else if (!std::strcmp(argv[i], "--openbox-only")) {
            settings = {true};
        }
    }
    for (const auto& window : windows) {
        if (window == "widget_factory" && !bench::commandExists("gtk4-widget-factory")) {
            std::printf("widget_factory: gtk4-widget-factory is missing (package gtk-4-examples)\n");
            continue;
        }
        if (window == "chromium_window" && !bench::commandExists("chromium")) {
            continue;
        }
        for (bool underOpenbox : settings) {
            runWindow(window, underOpenbox, rounds);
        }
    }
    return 0;
}
