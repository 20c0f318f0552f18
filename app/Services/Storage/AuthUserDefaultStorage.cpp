/*
 * Keeps the signed-in profile's encoded bytes in the standard user-defaults store, under the key
 * UserDefaultsAuthDataProvider reads, so the provider sees what is written here.
 */
#include "Services/Storage/AuthUserDefaultStorage.h"

#include "Logging/Logger.h"
#include "Services/Storage/UserDefaultsAuthDataProvider.h"

std::optional<platform::Data> AuthUserDefaultStorage::userProfile() const {
    return platform::UserDefaults::standard().data(UserDefaultsAuthDataProvider::kProfileKey);
}

void AuthUserDefaultStorage::setUserProfile(const std::optional<platform::Data>& data) {
    // An empty optional removes the key rather than storing empty bytes, so a later read finds no
    // profile at all.
    if (data) {
        platform::UserDefaults::standard().set(UserDefaultsAuthDataProvider::kProfileKey, *data);
    } else {
        platform::UserDefaults::standard().remove(UserDefaultsAuthDataProvider::kProfileKey);
    }
}

void AuthUserDefaultStorage::saveProfile(const ProfileResponse& profile) {
    platform::Data bytes;
    try {
        bytes = profile.encoded();
    } catch (const std::exception& error) {
        reportError(error);
        return;
    }
    setUserProfile(bytes);
}
