#include "platform/ScreenCapture/X11CompositeRedirect.h"

#include "platform/X11/X11Connection.h"

#include <xcb/composite.h>

namespace platform {

bool X11CompositeRedirect::ensureRedirected(std::uint32_t topLevel) {
    std::lock_guard lock(mutex_);
    if (redirected_.count(topLevel)) {
        return true;
    }
    auto error = xcbReply(xcb_request_check(
        connection_, xcb_composite_redirect_window_checked(connection_, topLevel, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    if (error) {
        return false;
    }
    redirected_.insert(topLevel);
    return true;
}

void X11CompositeRedirect::forget(std::uint32_t topLevel) {
    std::lock_guard lock(mutex_);
    redirected_.erase(topLevel);
}

} // namespace platform
