#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

struct xcb_connection_t;

namespace platform {

class X11Connection;

// Gives top-level windows an off-screen pixmap of their own without a
// compositing manager: automatic Composite redirection, which the server keeps
// painting to the screen as before. A redirected window's pixmap holds its own
// pixels even where other windows cover it. A window stays redirected until
// it is destroyed or the connection closes, so each later picture is current.
//
// A new pixmap starts as a copy of the screen where the window lies, with
// whatever covers it, and the window's client is asked to draw it again: a
// window is reported redirected only once it has been drawn after that (its
// first damage), or once a bounded wait for it has passed.
class X11CompositeRedirect {
public:
    // `displayName` names the server of `connection` (empty: $DISPLAY); the
    // wait for the first drawing listens on a connection of its own there.
    X11CompositeRedirect(xcb_connection_t* connection, std::string displayName);
    ~X11CompositeRedirect();

    // True when the window is (now) redirected by this connection. Blocks
    // while a window redirected by this call has not been drawn again, at
    // most firstPaintWait (plus settleTime after its drawing began). Any
    // thread; call off the main thread.
    bool ensureRedirected(std::uint32_t topLevel);
    // Forgets a window whose pixmap could not be named (its id may have been
    // reused by a new window), so the next call redirects it again.
    void forget(std::uint32_t topLevel);

    // How long a client may take to draw its newly redirected window.
    static constexpr std::chrono::milliseconds firstPaintWait{1000};
    // After the first drawing, how long without further drawing ends the
    // wait (a client draws one repaint in several requests).
    static constexpr std::chrono::milliseconds settleTime{30};

private:
    void waitForFirstPaint(std::uint32_t topLevel);

    xcb_connection_t* connection_;
    std::string displayName_;
    std::mutex mutex_;
    std::unordered_set<std::uint32_t> redirected_;
    // The listening connection, opened at the first wait; one wait at a time.
    std::mutex watchMutex_;
    std::unique_ptr<X11Connection> watch_;
    bool watchTried_ = false;
    std::uint8_t damageEvent_ = 0;
};

} // namespace platform
