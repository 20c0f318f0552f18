/*
 * Provides X desktop pieces for tests: coloured client windows, a fake pointer, a helper to run
 * commands on a display, and child processes that end together with their whole process group. The
 * processes include openbox, a headless Xorg using the dummy driver, and a Xephyr server nested
 * inside one of our windows. The servers share startOnFreeDisplay: a loop that tries display
 * numbers and polls a ready command through waitFor. All waits poll; none blocks on X events. The
 * scoped classes stop their process in the destructor and remove any temporary folder they made.
 */
#include "support/X11TestDesktop.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {
namespace {

// Returns XCB_NONE when the server gives no reply; the reply is freed by the unique_ptr.
xcb_atom_t intern(xcb_connection_t* connection, const std::string& name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(connection, cookie, nullptr),
                                                                         &std::free);
    return reply ? reply->atom : XCB_NONE;
}

bool isViewable(xcb_connection_t* connection, xcb_window_t window) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr), &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Starts the server the command makes for a display name on the first free
// display number from 90 up (no lock file, no socket) and waits until the
// ready command succeeds there; answers the display name, or nothing.
std::string startOnFreeDisplay(ChildProcess& process, const std::function<std::string(const std::string&)>& command,
                               const std::string& readyCommand) {
    for (int number = 90; number < 250; ++number) {
        const std::string suffix = std::to_string(number);
        // A number is skipped when either the lock file or the socket exists, since either one
        // means another server may own that display.
        if (std::filesystem::exists("/tmp/.X" + suffix + "-lock") || std::filesystem::exists("/tmp/.X11-unix/X" + suffix)) {
            continue;
        }
        const std::string display = ":" + suffix;
        // A failed fork ends the search at once instead of trying the next number.
        if (!process.start(command(display))) {
            return {};
        }
        if (waitFor([&] { return runWithDisplay(display, readyCommand); }, std::chrono::seconds(15))) {
            return display;
        }
        // A server that does not become ready within 15 s is stopped, and the next number is
        // tried.
        process.stop();
    }
    return {};
}

// Sixteen random bytes written as 32 lowercase hex characters, the form xauth takes for an MIT
// cookie.
std::string randomCookie() {
    std::random_device random;
    std::string cookie;
    for (int i = 0; i < 16; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(random() & 0xFF));
        cookie += byte;
    }
    return cookie;
}

// No process of the group is left (ended ones that are not yet reaped
// count: their parent reaps them soon).
bool groupEnded(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

} // namespace

// Polls every 20 ms and checks the condition once more after the deadline. A zero timeout
// therefore still checks once.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

X11ColourWindow::X11ColourWindow(Options options, const std::string& display) {
    // An empty display string means $DISPLAY.
    connection_ = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) {
        throw std::runtime_error("no X display for the test window");
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    // The values follow the order of their mask bits, with the back pixel before
    // override-redirect, as XCB requires.
    std::uint32_t values[] = {options.rgb, options.overrideRedirect ? 1u : 0u};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, static_cast<std::int16_t>(options.x),
                      static_cast<std::int16_t>(options.y), static_cast<std::uint16_t>(options.width),
                      static_cast<std::uint16_t>(options.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    // WM_CLASS is instance then class, each terminated by a NUL.
    std::string wmClass = options.wmInstance + '\0' + options.wmClass + '\0';
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, intern(connection_, "_NET_WM_NAME"),
                        intern(connection_, "UTF8_STRING"), 8, static_cast<std::uint32_t>(options.title.size()),
                        options.title.data());
    if (options.setPid) {
        std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, intern(connection_, "_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    // Ask the window manager to keep the requested position.
    std::uint32_t hints[18] = {};
    // The 18 words are the WM_SIZE_HINTS layout: the flags, then x, y, width and height.
    hints[0] = 1 | 4 | 8;  // USPosition | PPosition | PSize
    hints[1] = static_cast<std::uint32_t>(options.x);
    hints[2] = static_cast<std::uint32_t>(options.y);
    hints[3] = static_cast<std::uint32_t>(options.width);
    hints[4] = static_cast<std::uint32_t>(options.height);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        18, hints);
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
    // If the window is not viewable within 5 s, the constructor carries on anyway.
    waitFor([&] { return isViewable(connection_, window_); }, std::chrono::seconds(5));
    // Give a window manager time to frame and place it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // A round trip, so the server has handled every request above before the constructor returns.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

X11ColourWindow::~X11ColourWindow() {
    // The null test guards the destructor; the constructor throws when the connection fails.
    if (connection_ != nullptr) {
        xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
        xcb_disconnect(connection_);
    }
}

void X11ColourWindow::move(int x, int y) {
    std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(connection_);
    // Gives a window manager time to apply the move, and then makes a round trip, just as the
    // constructor does.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::start(const std::string& command, const std::string& displayOverride) {
    // After a successful fork, start returns true even if the exec fails later in the child.
    pid_ = ::fork();
    if (pid_ < 0) {
        return false;
    }
    if (pid_ == 0) {
        ::setpgid(0, 0);
        if (!displayOverride.empty()) {
            ::setenv("DISPLAY", displayOverride.c_str(), 1);
        }
        ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return true;
}

void ChildProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // The child gets 5 s to exit after SIGTERM before SIGKILL is sent. The child is reaped in
        // both cases.
        bool ended = waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(5));
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        // The process stops in its own way first (a script stops what it
        // started in order); then what it started and left running in its
        // group (a panel's plugin processes, a bus's services) goes too.
        if (!groupEnded(pid_)) {
            ::kill(-pid_, SIGTERM);
            if (!waitFor([&] { return groupEnded(pid_); }, std::chrono::seconds(5))) {
                ::kill(-pid_, SIGKILL);
                waitFor([&] { return groupEnded(pid_); }, std::chrono::seconds(5));
            }
        }
        // Resetting pid_ makes further calls, including the one in the destructor, do nothing.
        pid_ = -1;
    }
}

ScopedOpenbox::ScopedOpenbox() {
    // If the fork fails, running_ keeps its initial value.
    if (!process_.start("openbox --sm-disable >/dev/null 2>&1")) {
        return;
    }
    // This connection only watches for readiness and is closed before the constructor returns.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_atom_t check = intern(connection, "_NET_SUPPORTING_WM_CHECK");
    xcb_atom_t stacking = intern(connection, "_NET_CLIENT_LIST_STACKING");
    auto windowProperty = [&](xcb_window_t window, xcb_atom_t atom) -> std::optional<xcb_window_t> {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, atom, XCB_ATOM_WINDOW, 0, 1), nullptr),
            &std::free);
        if (!reply || reply->type != XCB_ATOM_WINDOW) {
            return std::nullopt;
        }
        // A missing property or one of another type gives std::nullopt. A WINDOW property without
        // exactly one value gives XCB_NONE.
        return xcb_get_property_value_length(reply.get()) == 4 ? *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()))
                                                               : XCB_NONE;
    };
    // Ready once the check window names itself and the stacking list exists.
    running_ = waitFor(
        [&] {
            auto checkWindow = windowProperty(root, check);
            // The check window must name itself in its own _NET_SUPPORTING_WM_CHECK, which is how
            // a live EWMH window manager is recognised. If this does not happen within 10 s,
            // running_ is false but openbox is left running until destruction.
            return checkWindow && *checkWindow != XCB_NONE && windowProperty(*checkWindow, check) == checkWindow &&
                   windowProperty(root, stacking).has_value();
        },
        std::chrono::seconds(10));
    xcb_disconnect(connection);
}

bool runWithDisplay(const std::string& display, const std::string& command) {
    std::string line = "DISPLAY=" + display + " " + command + " >/dev/null 2>&1";
    // True only if the shell's exit status is 0, with all output discarded.
    return std::system(line.c_str()) == 0;
}

ScopedDummyXorg::ScopedDummyXorg(int width, int height) {
    // Without the dummy driver or the Xorg binary, display_ stays empty and no server is started.
    if (::access("/usr/lib/xorg/modules/drivers/dummy_drv.so", R_OK) != 0 || ::access("/usr/lib/xorg/Xorg", X_OK) != 0) {
        return;
    }
    char pattern[] = "/tmp/quorvane-xorg-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return;
    }
    directory_ = pattern;
    std::filesystem::create_directories(directory_ + "/conf.d");
    std::ofstream config(directory_ + "/xorg.conf");
    // Virtual sets the screen size to the requested width and height.
    config << "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n  VideoRam 256000\nEndSection\n"
              "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\nEndSection\n"
              "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n  Monitor \"monitor\"\n  DefaultDepth 24\n"
              "  SubSection \"Display\"\n    Depth 24\n    Virtual "
           << width << " " << height << "\n  EndSubSection\nEndSection\n";
    config.close();
    // The server counts as ready once xrandr can list monitors on it; display_ is empty if no
    // display number worked.
    display_ = startOnFreeDisplay(
        process_,
        [&](const std::string& display) {
            return "Xorg " + display + " -config " + directory_ + "/xorg.conf -configdir " + directory_ +
                   "/conf.d -noreset -nolisten tcp -logfile " + directory_ + "/log >/dev/null 2>&1";
        },
        "xrandr --listmonitors");
}

ScopedDummyXorg::~ScopedDummyXorg() {
    process_.stop();
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

bool ScopedDummyXorg::run(const std::string& command) const { return runWithDisplay(display_, command); }

} // namespace testing_support

namespace testing_support {

ScopedNestedXServer::ScopedNestedXServer(int x, int y, int width, int height, const std::string& serverArguments) {
    // Without Xephyr, display_ stays empty, and neither a frame window nor a folder is made.
    if (::access("/usr/bin/Xephyr", X_OK) != 0) {
        return;
    }
    char pattern[] = "/tmp/quorvane-nested-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return;
    }
    directory_ = pattern;
    // The nested screen fills a window of ours, placed where asked whether a
    // window manager runs or not.
    frame_ = std::make_unique<X11ColourWindow>(X11ColourWindow::Options{
        .x = x, .y = y, .width = width, .height = height, .title = "Nested display", .overrideRedirect = true});
    // One cookie is used for every display number tried.
    const std::string cookie = randomCookie();
    const std::string serverAuthority = directory_ + "/Xauthority";
    display_ = startOnFreeDisplay(
        process_,
        [&](const std::string& display) {
            // The server's own file, and the same cookie where clients look.
            runWithDisplay(display, "xauth -q -f " + serverAuthority + " add " + display + " . " + cookie);
            // The second xauth call writes to the default authority file, which clients use to
            // find the cookie.
            runWithDisplay(display, "xauth -q add " + display + " . " + cookie);
            // Each display given a cookie is recorded, including ones tried and then abandoned, so
            // the destructor removes the cookie for every one of them.
            authorised_.push_back(display);
            return "Xephyr " + display + " -auth " + serverAuthority + " -parent " + std::to_string(frame_->id()) +
                   " -screen " + std::to_string(width) + "x" + std::to_string(height) + " -nolisten tcp -noreset " +
                   serverArguments + " >" + directory_ + "/log 2>&1";
        },
        "xdotool getdisplaygeometry");
}

ScopedNestedXServer::~ScopedNestedXServer() {
    // The server is stopped before its frame window is destroyed, because Xephyr draws into that
    // window.
    process_.stop();
    for (const auto& display : authorised_) {
        runWithDisplay(display, "xauth -q remove " + display);
    }
    frame_.reset();
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

X11FakePointer::X11FakePointer() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
        throw std::runtime_error("no X display for the fake pointer");
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

X11FakePointer::~X11FakePointer() {
    // The loop iterates over a copy, because release erases from held_.
    for (int button : std::set<int>(held_)) {
        release(button);
    }
    xcb_disconnect(connection_);
}

// Only motion events name the root window, so x and y are absolute screen coordinates.
void X11FakePointer::moveTo(int x, int y) { fake(XCB_MOTION_NOTIFY, 0, x, y); }

void X11FakePointer::press(int button) {
    fake(XCB_BUTTON_PRESS, static_cast<std::uint8_t>(button));
    held_.insert(button);
}

void X11FakePointer::release(int button) {
    fake(XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button));
    held_.erase(button);
}

void X11FakePointer::focusFollowsPointer() {
    // Sets focus to PointerRoot, so keyboard focus goes to whichever window is under the pointer;
    // a round trip follows.
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void X11FakePointer::fake(std::uint8_t type, std::uint8_t detail, int x, int y) {
    xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                        static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
    // A round trip: the server has handled the input when this returns.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

} // namespace testing_support
