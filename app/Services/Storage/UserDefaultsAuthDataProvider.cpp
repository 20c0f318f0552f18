/*
 * Reads and rewrites the profile in the standard user-defaults store; every read goes through
 * decodeStored, which turns a missing key or a value that is not raw data into
 * noDataFoundInStorage before any JSON decoding.
 */
#include "Services/Storage/UserDefaultsAuthDataProvider.h"

namespace {

using Value = platform::UserDefaults::Value;

ProfileResponse decodeStored(const std::optional<Value>& stored) {
    // A value stored under the key as anything other than data counts as nothing stored, not as a
    // decoding failure.
    if (!stored || !std::holds_alternative<platform::Data>(*stored)) {
        throw UserDefaultsAuthDataProvider::ProviderError(
            UserDefaultsAuthDataProvider::ProviderError::Case::noDataFoundInStorage);
    }
    return ProfileResponse::decode(std::get<platform::Data>(*stored));
}

} // namespace

std::optional<platform::Data> UserDefaultsAuthDataProvider::storedProfileData() const {
    return platform::UserDefaults::standard().data(kProfileKey);
}

void UserDefaultsAuthDataProvider::setStoredProfileData(const std::optional<platform::Data>& data) {
    if (data) {
        platform::UserDefaults::standard().set(kProfileKey, *data);
    } else {
        platform::UserDefaults::standard().remove(kProfileKey);
    }
}

ProfileResponse UserDefaultsAuthDataProvider::getProfile() const {
    return decodeStored(platform::UserDefaults::standard().value(kProfileKey));
}

bool UserDefaultsAuthDataProvider::updateWorkspace(const std::string& id, const ProfileResponse& readBefore) {
    bool written = false;
    platform::UserDefaults::standard().update(kProfileKey, [&](const std::optional<Value>& current) {
        ProfileResponse profile = decodeStored(current);
        // This uses ProfileResponse's operator==, which compares only userId and workspaceId, so a
        // name or e-mail changed since the caller's read still lets the rewrite through.
        if (!(profile == readBefore)) {
            return current;
        }
        profile.workspaceId = id;
        written = true;
        return std::optional<Value>(profile.encoded());
    });
    return written;
}
