/*
 * Records each event id under a mutex; played returns a copy, a snapshot while other threads keep
 * playing.
 */
#include "platform/Sound/FakeSoundPlayer.h"

namespace platform {

void FakeSoundPlayer::playEvent(const std::string& eventId, const std::string&) {
    std::lock_guard lock(mutex_);
    played_.push_back(eventId);
}

std::vector<std::string> FakeSoundPlayer::played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

} // namespace platform
