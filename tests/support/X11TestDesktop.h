#pragma once

#include "support/RootWindowState.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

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

// Polls the condition (without running Qt's events) until it holds or the
// timeout passes; answers whether it held.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// A child process (a window manager, a second X server) stopped on
// destruction, with whatever it started that stayed in its process group.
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

// Starts openbox on $DISPLAY and waits until it manages the screen. It goes
// with this, and so does everything it and what was started after it left
// on the root window (stop those first: they are part of its desktop).
class ScopedOpenbox {
public:
    ScopedOpenbox();
    bool running() const { return running_; }

private:
    // Before the process: it puts the root window back once openbox is gone.
    ScopedRootWindowState rootState_;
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

// An X server nested in a window of $DISPLAY (Xephyr) on a free display
// number, that only holders of its cookie may use (the cookie is in the
// client's authority file while it runs). Input made with XTest on $DISPLAY
// over its window reaches it as a real device's input, so it needs no XTEST
// of its own: "-extension RECORD", for one, takes XTEST with it.
class ScopedNestedXServer {
public:
    // The nested screen lies at (x, y) of $DISPLAY's root.
    ScopedNestedXServer(int x, int y, int width, int height, const std::string& serverArguments = {});
    ~ScopedNestedXServer();
    bool running() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    std::unique_ptr<X11ColourWindow> frame_;
    std::string directory_;
    std::string display_;
    std::vector<std::string> authorised_;
    ChildProcess process_;
};

// Pointer input made with XTest on $DISPLAY. A button it presses stays held
// until it releases it or goes; each call returns once the server has it.
class X11FakePointer {
public:
    X11FakePointer();
    ~X11FakePointer();
    X11FakePointer(const X11FakePointer&) = delete;
    X11FakePointer& operator=(const X11FakePointer&) = delete;
    void moveTo(int x, int y);
    void press(int button);
    void release(int button);
    // Keys go to the window under the pointer.
    void focusFollowsPointer();

private:
    void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::set<int> held_;
};

// Runs a shell command with DISPLAY set; true when it exits 0.
bool runWithDisplay(const std::string& display, const std::string& command);

} // namespace testing_support
