#pragma once

#include "Services/Storage/ProfileResponse.h"

// The role of storing the signed-in user's profile.
class AuthStorage {
public:
    virtual ~AuthStorage() = default;
    virtual void saveProfile(const ProfileResponse& profile) = 0;
};
