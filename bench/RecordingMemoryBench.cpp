// Resident memory of the running app over many recordings: at start, after
// the first recording and after the last, each read at idle once the
// recording's uploads have ended. Memory the app keeps after a recording
// (a leak, a cache that only grows, or free memory the allocator does not
// hand back) shows as growth from the first figure to the last.
//
//   tools/test-session build/bench/RecordingMemoryBench [--recordings N] [--video-seconds S]
//                                           [--app PATH] [--through COMMAND]
//
// It drives the built app the way a user would, as the end-to-end tests do:
// the app is started through `tools/run --no-build --app PATH` against its
// own local test service on a free port, signed in by a stored profile, on
// the test session's display. Each recording is started from the desktop
// entry's "Start recording" action and the home screen's record button
// (found over the accessibility bus), takes a click that puts the popover
// away and three more in a window (screenshot steps) and a scroll (a video
// step of about S seconds, 2 unless told, with a moving picture in a corner
// of the display), and is stopped by the stop shortcut (Ctrl+Shift+8).
// Memory is read from /proc/<pid>/status (VmRSS and its anonymous part
// RssAnon) once it has stopped changing.
//
// --through names a command that tools/run starts in the app's place and
// that runs the app (with the app's arguments), such as a heap profiler:
// `--through "heaptrack -o /tmp/app"`. The app's process is still the one
// measured. At the end the app is told to quit, which it does at once,
// without freeing what it holds: a profiler then lists what the app held
// at idle as not freed.
#include "Services/Storage/ProfileResponse.h"
#include "Shared/Settings.h"
#include "support/BenchHarness.h"
#include "support/LocalService.h"
#include "support/SourcePaths.h"
#include "support/ShellFiles.h"
#include "support/X11TestDesktop.h"

#include "platform/Defaults/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testing_support::freePort;
using testing_support::quoted;
using testing_support::readText;
using testing_support::writeText;

constexpr auto eventTimeout = 60s;

// Output of a shell command, and whether it exited 0.
std::pair<bool, std::string> run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return {false, output};
    }
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, n);
    }
    return {::pclose(pipe) == 0, output};
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = eventTimeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Thrown on the way: main reports it once the app and the helpers it
// started have been stopped.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

void xdotool(const std::string& arguments) {
    if (!run("xdotool " + arguments).first) {
        fail("xdotool " + arguments + " failed");
    }
}

void clickAt(int x, int y) { xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"); }

void setAccessibilityEnabled(bool enabled) {
    run(std::string("dbus-send --session --type=method_call --dest=org.a11y.Bus /org/a11y/bus "
                    "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                    "variant:boolean:") +
        (enabled ? "true" : "false"));
}

// The centre of the app's showing control whose name starts with the text,
// as a screen reader finds it.
std::optional<std::pair<int, int>> showingControl(const std::string& namePrefix) {
    auto [ok, output] = run("/usr/bin/python3 " + quoted(std::string(QUORVANE_SOURCE_DIR) +
                                                        "/tests/support/a11y/showing_controls.py") +
                            " quorvane");
    static const std::regex format(R"(([^\t]*)\t(-?\d+) (-?\d+) (-?\d+) (-?\d+)\t(.*))");
    std::istringstream lines(output);
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, match, format) && match[6].str().rfind(namePrefix, 0) == 0) {
            int width = std::stoi(match[4]);
            int height = std::stoi(match[5]);
            if (width > 0 && height > 0) {
                return std::make_pair(std::stoi(match[2]) + width / 2, std::stoi(match[3]) + height / 2);
            }
        }
    }
    return std::nullopt;
}

std::pair<int, int> waitForControl(const std::string& namePrefix) {
    std::optional<std::pair<int, int>> control;
    if (!waitFor([&] { return (control = showingControl(namePrefix)).has_value(); })) {
        fail("\"" + namePrefix + "\" never showed");
    }
    return *control;
}

// Waits until the resident size has held still for two seconds (within
// half a megabyte), so background work that ends a recording is over.
long settledRssKb(int pid) {
    std::vector<long> samples;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        samples.push_back(bench::processRssKb(pid));
        if (samples.size() >= 9) {
            auto recent = std::vector<long>(samples.end() - 9, samples.end());
            auto [low, high] = std::minmax_element(recent.begin(), recent.end());
            if (*high - *low < 512) {
                break;
            }
        }
        std::this_thread::sleep_for(250ms);
    }
    return samples.back();
}

class AppUnderTest {
public:
    AppUnderTest(fs::path binary, std::optional<std::string> through)
        : binary_(std::move(binary)), through_(std::move(through)) {}

    void prepare() {
        const fs::path base = scratch_.path();
        home_ = base / "home";
        configHome_ = base / "config";
        stateHome_ = base / "state";
        runtimeDir_ = base / "runtime";
        dataHome_ = base / "data";
        resources_ = base / "resources";
        for (const auto& dir : {home_, configHome_, stateHome_, runtimeDir_, dataHome_, resources_}) {
            fs::create_directories(dir);
            fs::permissions(dir, fs::perms::owner_all);
        }
        const fs::path shipped = fs::path(QUORVANE_SOURCE_DIR) / "resources";
        for (const auto& entry : fs::directory_iterator(shipped)) {
            if (entry.path().filename() != "Info.json") {
                fs::create_symlink(entry.path(), resources_ / entry.path().filename());
            }
        }
        port_ = freePort();
        auto info = nlohmann::json::parse(readText(shipped / "Info.json"));
        const std::string hostPort = "127.0.0.1:" + std::to_string(port_);
        info["API_URL"] = info["AUTH_URL"] = info["BASE_URL"] = hostPort;
        info["UPDATE_FEED_URL"] = "https://" + hostPort + "/updates/feed.json";
        writeText(resources_ / "Info.json", info.dump(2));

        // Signed in, recording the whole display, with the stop shortcut set
        // (the desktop entry's "Start recording" needs one).
        platform::UserDefaults settings(configHome_ / "quorvane" / "defaults.json");
        settings.set("user.Profile", ProfileResponse{"user-7", "Ada Lovelace", "ws-7", "ada@example.org"}.encoded());
        settings.set(Settings::Key::controlSessionShortcut, Settings::defaultControlSessionShortcut().encode());

        // A browser that only notes the demo pages it is given.
        fs::path script = home_ / "stand-in-browser";
        writeText(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + quoted((base / "opened").string()) + "\n");
        fs::permissions(script, fs::perms::owner_all);
        fs::create_directories(dataHome_ / "applications");
        writeText(dataHome_ / "applications" / "quorvane-stand-in-browser.desktop",
                  "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" + script.string() +
                      " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        writeText(configHome_ / "mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/http=quorvane-stand-in-browser.desktop\n"
                  "x-scheme-handler/https=quorvane-stand-in-browser.desktop\n");
        output_ = base / "app-output.log";
    }

    void start() {
        fs::path started = binary_;
        if (through_) {
            started = scratch_.path() / "start-app";
            writeText(started, "#!/bin/sh\nexec " + *through_ + " " + quoted(binary_.string()) + " \"$@\"\n");
            fs::permissions(started, fs::perms::owner_all);
        }
        if (!process_.start(environment() + " " + quoted(std::string(QUORVANE_SOURCE_DIR) + "/tools/run") +
                            " --no-build --app " + quoted(started.string()) + " >" + quoted(output_.string()) +
                            " 2>&1")) {
            fail("cannot start tools/run");
        }
        std::smatch match;
        static const std::regex serviceLine(R"(local test service: \S+ \(data in \S+, CA certificate (/\S+)\))");
        if (!waitFor([&] {
                const std::string text = readText(output_);
                return std::regex_search(text, match, serviceLine);
            })) {
            fail("the local test service did not start:\n" + readText(output_));
        }
        service_.emplace(testing_support::LocalService::Running{port_, match[1].str()});
        if (!waitFor([&] { return readText(output_).find("quorvane started") != std::string::npos; })) {
            fail("the app did not start:\n" + readText(output_));
        }
        if (!waitFor([&] { return (pid_ = findProcess()) > 0; })) {
            fail("the app's process was not found");
        }
    }

    // The app first (so it quits even when it runs under another command),
    // then tools/run and its service.
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            waitFor([&] { return ::kill(pid_, 0) != 0; }, 10s);
        }
        process_.stop();
    }

    // One recording from the desktop action to the end of its uploads.
    void record(int index, std::pair<int, int> windowOrigin, int videoSeconds) {
        const auto [left, top] = windowOrigin;
        const std::size_t demosBefore = demos().size();
        run(environment() + " " + quoted(binary_.string()) + " --action=start-recording");
        const auto record = waitForControl("Record a demo");
        clickAt(record.first, record.second);
        std::string demoId;
        if (!waitFor([&] {
                auto list = demos();
                if (list.size() > demosBefore) {
                    demoId = list.back()["id"].get<std::string>();
                }
                return !demoId.empty();
            })) {
            fail("recording " + std::to_string(index) + " got no demo");
        }
        waitForControl("steps captured");
        // A click outside puts the popover away (it may count as a step).
        clickAt(left + 40, top + 40);
        if (!waitFor([] { return !showingControl("steps captured"); })) {
            fail("the recording panel stayed open");
        }
        // Three clicks, each waited for at the service.
        for (int click = 0; click < 3; ++click) {
            const std::size_t before = steps(demoId);
            clickAt(left + 100 + 120 * click, top + 100 + 60 * click);
            if (!waitFor([&] { return steps(demoId) > before; })) {
                fail("a click of recording " + std::to_string(index) + " never reached the service");
            }
        }
        // A scroll begins a video step; it runs until the stop.
        const auto filesBefore = videoFiles();
        xdotool("mousemove " + std::to_string(left + 300) + " " + std::to_string(top + 300) +
                " click --repeat 3 --delay 80 5");
        if (!waitFor([&] { return videoFiles() != filesBefore; })) {
            fail("the scroll of recording " + std::to_string(index) + " began no video step");
        }
        // The user goes on scrolling for a while.
        for (int i = 0; i < 2 * videoSeconds; ++i) {
            std::this_thread::sleep_for(500ms);
            xdotool("click --repeat 2 --delay 80 " + std::string(i % 2 ? "4" : "5"));
        }
        xdotool("key ctrl+shift+8");
        // The stop goes out behind every step, the video step included.
        if (!waitFor([&] { return demo(demoId)["status"] == "stopped"; }, 120s)) {
            fail("recording " + std::to_string(index) + " was never stopped at the service");
        }
        auto finished = demo(demoId);
        lastSteps_ = finished["steps"].size();
        lastFinalStep_ = finished.value("finalStepNumber", nlohmann::json()).dump();
    }

    int pid() const { return pid_; }
    // The end of what the app printed, for a failure's report.
    std::string printedTail() const {
        const std::string text = readText(output_);
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }
    std::size_t lastSteps() const { return lastSteps_; }
    const std::string& lastFinalStep() const { return lastFinalStep_; }

private:
    std::string environment() const {
        return "env -u QUORVANE_CA_FILE -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION HOME=" + quoted(home_) +
               " XDG_CONFIG_HOME=" + quoted(configHome_) + " XDG_STATE_HOME=" + quoted(stateHome_) +
               " XDG_RUNTIME_DIR=" + quoted(runtimeDir_) + " XDG_DATA_HOME=" + quoted(dataHome_) +
               " XDG_CACHE_HOME=" + quoted(scratch_.path() / "cache") + " QUORVANE_RESOURCE_DIR=" +
               quoted(resources_) + " BROWSER=" + quoted(home_ / "stand-in-browser");
    }

    // The app's own process (tools/run starts it as a child): the binary,
    // run with this bench's runtime folder.
    int findProcess() const {
        const std::string runtime = "XDG_RUNTIME_DIR=" + runtimeDir_.string() + std::string(1, '\0');
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            std::error_code linkError;
            if (fs::read_symlink(entry.path() / "exe", linkError) != fs::absolute(binary_) || linkError) {
                continue;
            }
            if (readText(entry.path() / "environ").find(runtime) != std::string::npos) {
                return std::stoi(entry.path().filename().string());
            }
        }
        return 0;
    }

    nlohmann::json demos() const { return service_->state()["demos"]; }
    nlohmann::json demo(const std::string& id) const {
        for (const auto& demo : demos()) {
            if (demo["id"] == id) {
                return demo;
            }
        }
        return nlohmann::json::object();
    }
    std::size_t steps(const std::string& id) const {
        auto found = demo(id);
        return found.contains("steps") ? found["steps"].size() : 0;
    }
    std::set<std::string> videoFiles() const {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(runtimeDir_ / "quorvane", error)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    fs::path binary_;
    std::optional<std::string> through_;
    testing_support::ScratchDir scratch_;
    fs::path home_, configHome_, stateHome_, runtimeDir_, dataHome_, resources_, output_;
    int port_ = 0;
    int pid_ = 0;
    testing_support::ChildProcess process_;
    std::optional<testing_support::LocalService> service_;
    std::size_t lastSteps_ = 0;
    std::string lastFinalStep_;
};

std::string megabytes(long kb) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kb) / 1024.0);
    return text;
}

// Where the window the user works in lies.
constexpr std::pair<int, int> workOrigin{100, 200};

struct Options {
    int recordings = 20;
    int videoSeconds = 2;
    fs::path binary = fs::path(QUORVANE_BINARY_DIR) / "app" / "quorvane";
    std::optional<std::string> through;
};

int measure(const Options& options);
int measureWith(AppUnderTest& app, const Options& options);

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--recordings" && i + 1 < argc) {
            options.recordings = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--video-seconds" && i + 1 < argc) {
            options.videoSeconds = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--through" && i + 1 < argc) {
            options.through = argv[++i];
        } else if (argument == "--app" && i + 1 < argc) {
            options.binary = fs::absolute(argv[++i]);
        } else {
            std::cerr << "usage: RecordingMemoryBench [--recordings N] [--video-seconds S] [--app PATH] "
                         "[--through COMMAND]"
                      << std::endl;
            return 2;
        }
    }
    try {
        return measure(options);
    } catch (const std::exception& error) {
        std::cerr << "RecordingMemoryBench: " << error.what() << std::endl;
        return 1;
    }
}

namespace {

int measure(const Options& options) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        fail("needs a display and a session bus: run it under tools/test-session");
    }
    for (const char* command : {"xdotool", "dbus-send", "python3", "ffplay"}) {
        if (!bench::commandExists(command)) {
            fail(std::string("missing ") + command);
        }
    }
    if (!fs::exists(options.binary)) {
        fail("no app at " + options.binary.string());
    }

    setAccessibilityEnabled(true);
    // The window the user clicks and scrolls in, and a moving picture beside
    // it, so the video steps encode changing frames.
    testing_support::X11ColourWindow target(
        {.x = workOrigin.first, .y = workOrigin.second, .width = 900, .height = 600, .rgb = 0x2E8B57, .title = "Work"});
    testing_support::ChildProcess movie;
    movie.start("env SDL_AUDIODRIVER=dummy ffplay -loglevel error -an -noborder -left 1200 -top 200 -x 480 -y 270 "
                "-f lavfi testsrc2=size=480x270:rate=30 >/dev/null 2>&1");

    AppUnderTest app(options.binary, options.through);
    app.prepare();
    try {
        return measureWith(app, options);
    } catch (const std::exception&) {
        std::cerr << "the app printed:\n" << app.printedTail() << std::endl;
        throw;
    }
}

int measureWith(AppUnderTest& app, const Options& options) {
    const int recordings = options.recordings;
    const std::pair<int, int> origin = workOrigin;
    app.start();
    std::cout << "app pid " << app.pid() << ", " << recordings << " recordings, load " << bench::loadAverage()
              << std::endl;

    const long startKb = settledRssKb(app.pid());
    const long startAnonKb = bench::processAnonRssKb(app.pid());
    std::cout << "start: " << megabytes(startKb) << " resident (" << megabytes(startAnonKb) << " anonymous)"
              << std::endl;
    long firstKb = 0;
    long lastKb = 0;
    for (int index = 1; index <= recordings; ++index) {
        app.record(index, origin, options.videoSeconds);
        lastKb = settledRssKb(app.pid());
        if (index == 1) {
            firstKb = lastKb;
        }
        std::cout << "after recording " << index << ": " << megabytes(lastKb) << " resident ("
                  << megabytes(bench::processAnonRssKb(app.pid())) << " anonymous), " << app.lastSteps()
                  << " steps uploaded, final step " << app.lastFinalStep() << std::endl;
    }
    app.stop();

    std::cout << "\nresident memory at idle\n"
              << "  start:             " << megabytes(startKb) << "\n"
              << "  after 1 recording: " << megabytes(firstKb) << "\n"
              << "  after " << recordings << (recordings == 1 ? " recording:  " : " recordings: ")
              << megabytes(lastKb) << "\n"
              << "  growth from the 1st to the last: " << megabytes(lastKb - firstKb) << std::endl;
    return 0;
}

} // namespace
