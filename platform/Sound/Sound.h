#pragma once

#include <memory>
#include <string>

namespace platform {

// Short event sounds of the desktop's sound theme ("camera-shutter", ...).
// Playing never fails towards the caller: a machine without a sound device,
// theme or sound server stays silent.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts the theme's sound for the event and returns at once. Any thread.
    virtual void playEvent(const std::string& eventId, const std::string& description) = 0;

    // The process's player; the entry point installs the live one. Until
    // then nothing plays.
    static SoundPlayer& shared();
    static std::shared_ptr<SoundPlayer> install(std::shared_ptr<SoundPlayer> player);
};

} // namespace platform
