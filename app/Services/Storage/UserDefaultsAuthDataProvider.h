#pragma once

#include "Services/Storage/AuthDataProvider.h"

#include "platform/Defaults/UserDefaults.h"
#include "platform/Reporter/ErrorObject.h"

#include <optional>
#include <string>

// Reads the profile stored under "user.Profile" of the standard user-defaults
// store, afresh at every call (nothing is cached), and rewrites its workspace.
// Every operation may be called from any thread.
class UserDefaultsAuthDataProvider : public AuthDataProvider {
public:
    static constexpr const char* kProfileKey = "user.Profile";

    class ProviderError : public platform::CaseError {
    public:
        enum class Case { noDataFoundInStorage };
        explicit ProviderError(Case value) : case_(value) {}
        Case value() const { return case_; }
        std::string domain() const override { return "UserDefaultsAuthDataProvider.ProviderError"; }
        long code() const override { return static_cast<long>(case_); }
        const char* what() const noexcept override {
            return "UserDefaultsAuthDataProvider.ProviderError.noDataFoundInStorage";
        }

    private:
        Case case_;
    };

    // The stored bytes, or nothing when the key is absent.
    std::optional<platform::Data> storedProfileData() const;
    // Stores the bytes; nothing removes the key (logout).
    void setStoredProfileData(const std::optional<platform::Data>& data);

    // Throws ProviderError(noDataFoundInStorage) when nothing is stored, and
    // the platform::DecodingError unchanged when the bytes do not decode.
    ProfileResponse getProfile() const override;

    // Replaces the stored profile's workspace identifier, keeping userId, name
    // and email exactly, but only while the stored profile is still
    // `readBefore` (same user and workspace), the one the caller read before
    // asking the service: a sign-in of someone else since then is left alone
    // and false is returned. A logout since then throws noDataFoundInStorage
    // and writes nothing. The read and the rewrite happen under the store's
    // lock, so no other write comes in between. Throws as getProfile().
    bool updateWorkspace(const std::string& id, const ProfileResponse& readBefore);
};
