#include "platform/ScreenCapture/X11CompositeRedirect.h"

#include "platform/X11/X11Connection.h"

#include <xcb/composite.h>
#include <xcb/damage.h>

#include <poll.h>

#include <algorithm>

namespace platform {

X11CompositeRedirect::X11CompositeRedirect(xcb_connection_t* connection, std::string displayName)
    : connection_(connection), displayName_(std::move(displayName)) {}

X11CompositeRedirect::~X11CompositeRedirect() = default;

bool X11CompositeRedirect::ensureRedirected(std::uint32_t topLevel) {
    {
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
    }
    waitForFirstPaint(topLevel);
    return true;
}

void X11CompositeRedirect::forget(std::uint32_t topLevel) {
    std::lock_guard lock(mutex_);
    redirected_.erase(topLevel);
}

// The damage watch starts after the redirection was done: the server's own
// work there (the copy of the screen, a background it paints) comes before
// it, so the first damage seen is the client drawing its window. A client
// that draws before the watch starts costs the whole wait, not a wrong picture.
void X11CompositeRedirect::waitForFirstPaint(std::uint32_t topLevel) {
    std::lock_guard lock(watchMutex_);
    if (!watchTried_) {
        watchTried_ = true;
        watch_ = X11Connection::open(displayName_.empty() ? nullptr : displayName_.c_str());
        if (watch_) {
            if (auto notifyEvent = damageNotifyEvent(watch_->get())) {
                damageEvent_ = *notifyEvent;
            } else {
                watch_.reset();
            }
        }
    }
    if (!watch_ || watch_->hasError()) {
        return;
    }
    xcb_connection_t* watch = watch_->get();
    const xcb_damage_damage_t damage = xcb_generate_id(watch);
    if (xcbReply(xcb_request_check(
            watch, xcb_damage_create_checked(watch, damage, topLevel, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)))) {
        return;  // the window is gone
    }
    // A new damage object reports the whole window at once, drawn or not:
    // that notice is dropped and the region emptied, so the next one is news.
    xcbReply(xcb_request_check(watch, xcb_damage_subtract_checked(watch, damage, XCB_NONE, XCB_NONE)));
    while (xcbReply(xcb_poll_for_queued_event(watch))) {
    }

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto deadline = start + firstPaintWait;
    while (true) {
        while (auto event = xcbReply(xcb_poll_for_event(watch))) {
            if ((event->response_type & 0x7f) == damageEvent_ &&
                reinterpret_cast<xcb_damage_notify_event_t*>(event.get())->damage == damage) {
                // The client draws: wait until it has been quiet for a
                // moment, never past the first wait's end plus one moment.
                deadline = std::min(Clock::now() + settleTime, start + firstPaintWait + settleTime);
                xcb_damage_subtract(watch, damage, XCB_NONE, XCB_NONE);
                xcb_flush(watch);
            }
        }
        const auto now = Clock::now();
        if (now >= deadline || xcb_connection_has_error(watch)) {
            break;
        }
        pollfd descriptor{xcb_get_file_descriptor(watch), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        ::poll(&descriptor, 1, static_cast<int>(std::max<long long>(1, left)));
    }
    xcb_damage_destroy(watch, damage);
    xcb_flush(watch);
}

} // namespace platform
