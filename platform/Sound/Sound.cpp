/*
 * Keeps the process-wide SoundPlayer in an InstalledInstance that starts with a player doing
 * nothing, so shared works before anything is installed.
 */
#include "platform/Sound/Sound.h"

#include "platform/Shared/InstalledInstance.h"

namespace platform {
namespace {

class SilentSoundPlayer : public SoundPlayer {
public:
    void playEvent(const std::string&, const std::string&) override {}
};

InstalledInstance<SoundPlayer>& sharedPlayer() {
    // Allocated once and never deleted, so it outlives static destruction.
    static auto* instance = new InstalledInstance<SoundPlayer>(std::make_shared<SilentSoundPlayer>());
    return *instance;
}

} // namespace

SoundPlayer& SoundPlayer::shared() {
    return sharedPlayer().get();
}

std::shared_ptr<SoundPlayer> SoundPlayer::install(std::shared_ptr<SoundPlayer> player) {
    return sharedPlayer().install(std::move(player));
}

} // namespace platform
