/*
 * Tests how the signed-in profile is kept under the "user.Profile" defaults key.
 * AuthUserDefaultStorage writes it, and UserDefaultsAuthDataProvider reads it back or replaces its
 * workspace. Each test gets isolated defaults from ScopedDefaults. The tests pin the compact JSON
 * encoding and how unreadable data maps to errors. They also cover updateWorkspace's rule of
 * writing only when the stored profile still matches the one read earlier, and show that
 * concurrent saves and updates never leave a mixed profile.
 */
#include "Services/Storage/AuthUserDefaultStorage.h"
#include "Services/Storage/UserDefaultsAuthDataProvider.h"
#include "support/TestEnvironment.h"

#include "platform/JSON/JSONDecoding.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using ProviderError = UserDefaultsAuthDataProvider::ProviderError;

platform::Data bytes(std::string_view text) {
    return platform::Data(text.begin(), text.end());
}

// Returns the stored bytes as text, or the marker "<absent>" when the key has no data, so both
// cases compare as strings.
std::string stored(platform::UserDefaults& defaults) {
    auto data = defaults.data("user.Profile");
    return data ? std::string(data->begin(), data->end()) : "<absent>";
}

} // namespace

TEST(ProfileStorageTest, SavedProfileIsCompactJsonAndReadsBackEqual) {
    testing_support::ScopedDefaults defaults;
    AuthUserDefaultStorage().saveProfile({"u/1", "Ann \"A\"", "w1", "ann@example.com"});
    EXPECT_EQ(stored(defaults.defaults()),
              R"({"userId":"u\/1","name":"Ann \"A\"","workspaceId":"w1","email":"ann@example.com"})");
    ProfileResponse read = UserDefaultsAuthDataProvider().getProfile();
    EXPECT_EQ(read.userId, "u/1");
    EXPECT_EQ(read.name, "Ann \"A\"");
    EXPECT_EQ(read.email, "ann@example.com");
    // Equality is by user and workspace only.
    EXPECT_EQ(read, (ProfileResponse{"u/1", "other", "w1", "other"}));
    EXPECT_NE(read, (ProfileResponse{"u/1", "Ann \"A\"", "w2", "ann@example.com"}));
}

TEST(ProfileStorageTest, ReadingFailsForNothingStoredOrBadBytes) {
    testing_support::ScopedDefaults defaults;
    struct Case {
        std::optional<std::string> stored;
        std::string failure;  // "none", "noData", or a decoding kind
    };
    // An extra key is ignored, while a missing key, a wrong type, a null, non-JSON text and a
    // top-level array each fail with their own decoding kind.
    std::vector<Case> cases = {
        {std::nullopt, "noData"},
        {R"({"userId":"u","name":"n","workspaceId":"w","email":"e","extra":1})", "none"},
        {R"({"userId":"u","name":"n","workspaceId":"w"})", "key not found"},
        {R"({"userId":"u","name":"n","workspaceId":"w","email":7})", "type mismatch"},
        {R"({"userId":"u","name":"n","workspaceId":"w","email":null})", "value not found"},
        {"not json", "data corrupted"},
        {"[1]", "type mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<absent>"));
        if (c.stored) {
            // Either stores the case's bytes or removes the key, so each case starts from exactly
            // its own stored value.
            defaults.defaults().set("user.Profile", bytes(*c.stored));
        } else {
            defaults.defaults().remove("user.Profile");
        }
        std::string failure = "none";
        try {
            UserDefaultsAuthDataProvider().getProfile();
        } catch (const ProviderError& error) {
            // ProviderError is thrown only when nothing is stored; it carries this domain and code
            // 0.
            failure = "noData";
            EXPECT_EQ(error.domain(), "UserDefaultsAuthDataProvider.ProviderError");
            EXPECT_EQ(error.code(), 0);
        } catch (const platform::DecodingError& error) {
            // Decoding failures are named by their kind, for example "key not found" for the
            // missing email.
            failure = platform::DecodingError::kindName(error.kind());
        }
        EXPECT_EQ(failure, c.failure);
        // A failed read never touches the stored value.
        EXPECT_EQ(stored(defaults.defaults()), c.stored.value_or("<absent>"));
    }
}

TEST(ProfileStorageTest, UpdateWorkspaceReplacesOnlyTheWorkspace) {
    testing_support::ScopedDefaults defaults;
    UserDefaultsAuthDataProvider provider;
    ProfileResponse bo{"u1", "Bo", "w1", "e@x"};
    // With nothing stored, updating throws ProviderError instead of creating a profile.
    EXPECT_THROW(provider.updateWorkspace("w2", bo), ProviderError);
    EXPECT_EQ(stored(defaults.defaults()), "<absent>");

    // Stored with a different key order and an extra field; the rewrite below is in the canonical
    // order and drops the extra field.
    defaults.defaults().set("user.Profile",
                            bytes(R"({"email":"e@x","extra":true,"name":"Bo","workspaceId":"w1","userId":"u1"})"));
    EXPECT_TRUE(provider.updateWorkspace("w2", bo));
    EXPECT_EQ(stored(defaults.defaults()), R"({"userId":"u1","name":"Bo","workspaceId":"w2","email":"e@x"})");

    defaults.defaults().set("user.Profile", bytes("garbage"));
    // Unreadable stored data makes the update throw and leaves the bytes untouched.
    EXPECT_THROW(provider.updateWorkspace("w3", bo), platform::DecodingError);
    EXPECT_EQ(stored(defaults.defaults()), "garbage");
}

TEST(ProfileStorageTest, UpdateAfterLogoutOrAnotherSignInWritesNothing) {
    testing_support::ScopedDefaults defaults;
    UserDefaultsAuthDataProvider provider;
    AuthUserDefaultStorage storage;
    storage.saveProfile({"u1", "Ann", "w1", "a@x"});
    ProfileResponse readBefore = provider.getProfile();

    // Another user signs in while the settings load is under way.
    storage.saveProfile({"u2", "Bob", "w7", "b@x"});
    // The stored user (u2) no longer equals the profile read before (u1), so the update returns
    // false and Bob's profile stays as it was.
    EXPECT_FALSE(provider.updateWorkspace("w-from-u1", readBefore));
    EXPECT_EQ(stored(defaults.defaults()), R"({"userId":"u2","name":"Bob","workspaceId":"w7","email":"b@x"})");

    // A logout in between.
    provider.setStoredProfileData(std::nullopt);
    // With the profile removed, the update throws as it does when nothing was ever stored.
    EXPECT_THROW(provider.updateWorkspace("w-from-u1", readBefore), ProviderError);
    EXPECT_EQ(stored(defaults.defaults()), "<absent>");

    // Still the same sign-in: written.
    storage.saveProfile({"u1", "Ann", "w1", "a@x"});
    // The stored profile again has u1 and w1, equal to readBefore under the user-and-workspace
    // rule, so the write goes through.
    EXPECT_TRUE(provider.updateWorkspace("w2", readBefore));
    EXPECT_EQ(provider.getProfile().workspaceId, "w2");
}

TEST(ProfileStorageTest, ConcurrentUpdatesAndSignInsNeverMixProfiles) {
    testing_support::ScopedDefaults defaults;
    AuthUserDefaultStorage storage;
    UserDefaultsAuthDataProvider provider;
    storage.saveProfile({"u1", "Ann", "w0", "a@x"});
    std::thread updater([&] {
        for (int i = 0; i < 300; ++i) {
            try {
                // Every attempt passes Ann with workspace w0, so it can only match right after the
                // main thread has saved that exact profile. Failures and exceptions are ignored.
                provider.updateWorkspace("w" + std::to_string(i), ProfileResponse{"u1", "Ann", "w0", "a@x"});
            } catch (const std::exception&) {
            }
        }
    });
    for (int i = 0; i < 300; ++i) {
        // Odd i saves Ann with w0 and even i saves Bob, so the main thread's final save (i = 299)
        // is Ann's.
        storage.saveProfile(i % 2 ? ProfileResponse{"u1", "Ann", "w0", "a@x"} : ProfileResponse{"u2", "Bob", "v0", "b@x"});
    }
    updater.join();
    ProfileResponse last = provider.getProfile();
    // Every stored value is one whole profile: Ann's or Bob's fields, never a mix.
    EXPECT_TRUE((last.userId == "u1" && last.name == "Ann" && last.email == "a@x") ||
                (last.userId == "u2" && last.name == "Bob" && last.email == "b@x"));
}
