#pragma once

#include "Shared/MenuIconState.h"

#include "platform/Observable/Subject.h"

#include <memory>

// The process-wide channel of the menu icon's state. Senders call send() from
// any thread; every value reaches the subscribers on the main thread, in the
// order it was sent. A subscriber gets only values sent after it subscribed.
class SessionStatePublisher : public std::enable_shared_from_this<SessionStatePublisher> {
public:
    // Created on first use (exactly once, from whichever thread) and never released.
    static SessionStatePublisher& shared();

    platform::Subject<MenuIconState>& stepSubject() { return stepSubject_; }

    // Returns at once; the value is sent through stepSubject on the main queue.
    void send(const MenuIconState& state);

    static std::shared_ptr<SessionStatePublisher> make();

private:
    SessionStatePublisher() = default;
    platform::Subject<MenuIconState> stepSubject_{platform::WrittenOn::mainThread};
};
