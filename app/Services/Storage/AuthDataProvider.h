#pragma once

#include "Services/Storage/ProfileResponse.h"

// The role of reading the signed-in user's stored profile.
class AuthDataProvider {
public:
    virtual ~AuthDataProvider() = default;
    // The stored profile; throws when none is stored or it does not decode.
    virtual ProfileResponse getProfile() const = 0;
};
