#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

struct xcb_connection_t;

namespace testing_support {

// A top-level window of one solid colour, drawn by the X server itself (its
// background), with the usual identifying properties set.
class X11ColourWindow {
public:
    struct Options {
        int x = 100;
        int y = 100;
        int width = 200;
        int height = 120;
        std::uint32_t rgb = 0x3366CC;
        std::string title = "Colour Window";
        std::string wmInstance = "quorvane-test";
        std::string wmClass = "QuorvaneTest";
        bool setPid = true;
        bool overrideRedirect = false;
    };
    // Connects to $DISPLAY (or the given display), maps the window and waits
    // until the server shows it.
    explicit X11ColourWindow(Options options, const std::string& display = {});
    ~X11ColourWindow();
    X11ColourWindow(const X11ColourWindow&) = delete;
    X11ColourWindow& operator=(const X11ColourWindow&) = delete;

    std::uint32_t id() const { return window_; }
    xcb_connection_t* connection() const { return connection_; }
    // Moves the window and waits until the server has done it.
    void move(int x, int y);

private:
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t window_ = 0;
};

// A child process (a window manager, a second X server) stopped on destruction.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Runs the command through /bin/sh -c with extra environment "NAME=value" pairs.
    bool start(const std::string& command, const std::string& displayOverride = {});
    void stop();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Starts openbox on $DISPLAY and waits until it manages the screen.
class ScopedOpenbox {
public:
    ScopedOpenbox();
    bool running() const { return running_; }

private:
    ChildProcess process_;
    bool running_ = false;
};

// An Xorg server with the dummy video driver on a free display number, for
// tests that need RandR monitors Xvfb cannot give (two monitors side by side).
class ScopedDummyXorg {
public:
    // Starts the server with a virtual screen of the given size.
    ScopedDummyXorg(int width, int height);
    ~ScopedDummyXorg();
    bool running() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    // Runs a shell command with DISPLAY set to this server; true on success.
    bool run(const std::string& command) const;

private:
    std::string directory_;
    std::string display_;
    ChildProcess process_;
};

// Runs a shell command with DISPLAY set; true when it exits 0.
bool runWithDisplay(const std::string& display, const std::string& command);

} // namespace testing_support
