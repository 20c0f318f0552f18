#pragma once

#include "platform/Sound/Sound.h"

#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Records the events asked for; plays nothing.
class FakeSoundPlayer : public SoundPlayer {
public:
    void playEvent(const std::string& eventId, const std::string& description) override;
    std::vector<std::string> played() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> played_;
};

} // namespace platform
