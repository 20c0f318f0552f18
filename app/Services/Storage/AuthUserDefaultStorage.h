#pragma once

#include "Services/Storage/AuthStorage.h"

#include "platform/Defaults/UserDefaults.h"

#include <optional>

// Writes the signed-in profile under "user.Profile" of the standard
// user-defaults store. Any thread.
class AuthUserDefaultStorage : public AuthStorage {
public:
    std::optional<platform::Data> userProfile() const;
    void setUserProfile(const std::optional<platform::Data>& data);

    // Never throws: a profile that cannot be encoded is reported and the
    // previous stored value stays.
    void saveProfile(const ProfileResponse& profile) override;
};
