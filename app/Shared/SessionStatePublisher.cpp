/*
 * Keeps one process-wide publisher and forwards each icon state it is sent to its subject on the
 * main queue.
 */
#include "Shared/SessionStatePublisher.h"

#include "platform/Dispatch/Dispatch.h"

SessionStatePublisher& SessionStatePublisher::shared() {
    // The shared_ptr is allocated on the heap and never destroyed, so shared() stays valid to the
    // end of the process and shared_from_this has an owner to work from.
    static auto* instance = new std::shared_ptr<SessionStatePublisher>(make());
    return **instance;
}

std::shared_ptr<SessionStatePublisher> SessionStatePublisher::make() {
    return std::shared_ptr<SessionStatePublisher>(new SessionStatePublisher());
}

void SessionStatePublisher::send(const MenuIconState& state) {
    // The state is captured by value, and the subject's send runs on the main queue rather than in
    // the caller's call.
    platform::Dispatch::main().async(platform::weakly(shared_from_this(), [state](SessionStatePublisher& publisher) {
        publisher.stepSubject_.send(state);
    }));
}
