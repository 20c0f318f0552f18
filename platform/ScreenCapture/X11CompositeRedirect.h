#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_set>

struct xcb_connection_t;

namespace platform {

// Gives top-level windows an off-screen pixmap of their own without a
// compositing manager: automatic Composite redirection, which the server keeps
// painting to the screen as before. A redirected window's pixmap holds its own
// pixels even where other windows cover it. A window stays redirected until
// it is destroyed or the connection closes, so each later picture is current.
class X11CompositeRedirect {
public:
    explicit X11CompositeRedirect(xcb_connection_t* connection) : connection_(connection) {}

    // True when the window is (now) redirected by this connection. Any thread.
    bool ensureRedirected(std::uint32_t topLevel);
    // Forgets a window whose pixmap could not be named (its id may have been
    // reused by a new window), so the next call redirects it again.
    void forget(std::uint32_t topLevel);

private:
    xcb_connection_t* connection_;
    std::mutex mutex_;
    std::unordered_set<std::uint32_t> redirected_;
};

} // namespace platform
