#pragma once

#include "platform/Sound/Sound.h"

#include <mutex>

struct ca_context;

namespace platform {

// The desktop's own event-sound path: libcanberra with the freedesktop sound
// theme. The context is opened on first use; when it cannot be opened or a
// sound cannot be played (no device, no theme) the player stays silent.
class CanberraSoundPlayer : public SoundPlayer {
public:
    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer&) = delete;
    CanberraSoundPlayer& operator=(const CanberraSoundPlayer&) = delete;

    void playEvent(const std::string& eventId, const std::string& description) override;

private:
    ca_context* context();

    std::mutex mutex_;
    ca_context* context_ = nullptr;
    bool failed_ = false;
};

} // namespace platform
