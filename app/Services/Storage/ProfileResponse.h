#pragma once

#include "platform/Defaults/UserDefaults.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>

// The signed-in user's profile. Stored under "user.Profile" as a compact
// UTF-8 JSON object with exactly "userId", "name", "workspaceId" and "email".
struct ProfileResponse {
    std::string userId;
    std::string name;
    std::string workspaceId;
    std::string email;

    // Two profiles are the same sign-in when user and workspace agree; the
    // name and e-mail take no part.
    friend bool operator==(const ProfileResponse& a, const ProfileResponse& b) {
        return a.userId == b.userId && a.workspaceId == b.workspaceId;
    }

    // The stored form's bytes.
    platform::Data encoded() const;
    // Reads the stored form; members it does not know are ignored, all four
    // must be present and be strings. Throws platform::DecodingError.
    static ProfileResponse decode(std::span<const std::uint8_t> bytes);
};

template <>
struct std::hash<ProfileResponse> {
    std::size_t operator()(const ProfileResponse& profile) const noexcept {
        std::size_t seed = std::hash<std::string>{}(profile.userId);
        return seed ^ (std::hash<std::string>{}(profile.workspaceId) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
};
