/*
 * Declares the service's shared schemas and the decode and encode functions that convert them.
 * Responses built from two schemas, such as DemoResponse, hold value1 for the common status and
 * value2 for their own data member, both taken from one JSON object. Required fields are plain
 * strings and optional ones std::optional, so a decoded value shows which keys were guaranteed.
 * decode is a template with one explicit specialization per schema, while only two schemas can be
 * encoded.
 */
#pragma once

// The service's shared schemas: plain immutable values with memberwise
// equality, decoded from answers (unknown keys ignored, an absent or null
// optional field stays absent) and encoded with absent fields left out.

#include "platform/JSON/JSONDecoding.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace Components::Schemas {

// Holds only the status shared by the composed responses; its decoder reads just that key, which
// is what lets them decode it from their own top-level object.
struct APIResponse {
    enum class CodingKeys { status };
    std::optional<std::string> status;
    friend bool operator==(const APIResponse&, const APIResponse&) = default;
};

struct demo {
    struct demoPayload {
        enum class CodingKeys { id };
        std::optional<std::string> id;
        friend bool operator==(const demoPayload&, const demoPayload&) = default;
    };
    enum class CodingKeys { demo };
    std::optional<demoPayload> demo;
    // Inside this struct the member named demo hides the struct's own name, so the type has to be
    // spelled Schemas::demo here.
    friend bool operator==(const Schemas::demo&, const Schemas::demo&) = default;
};

struct DemoResponse {
    struct Value2Payload {
        enum class CodingKeys { data };
        std::optional<Schemas::demo> data;
        friend bool operator==(const Value2Payload&, const Value2Payload&) = default;
    };
    APIResponse value1;
    Value2Payload value2;
    friend bool operator==(const DemoResponse&, const DemoResponse&) = default;
};

struct screenshotObject {
    enum class CodingKeys { screenshotId };
    std::optional<std::string> screenshotId;
    friend bool operator==(const screenshotObject&, const screenshotObject&) = default;
};

struct ScreenshotResponse {
    struct Value2Payload {
        enum class CodingKeys { data };
        std::optional<screenshotObject> data;
        friend bool operator==(const Value2Payload&, const Value2Payload&) = default;
    };
    APIResponse value1;
    Value2Payload value2;
    friend bool operator==(const ScreenshotResponse&, const ScreenshotResponse&) = default;
};

struct settings {
    struct settingsPayload {
        enum class CodingKeys { workspaceId };
        // Not optional, so its absence is a decoding error rather than an empty value.
        std::string workspaceId;
        friend bool operator==(const settingsPayload&, const settingsPayload&) = default;
    };
    enum class CodingKeys { settings };
    std::optional<settingsPayload> settings;
    // Qualified for the same reason as in demo: the member settings hides the struct's name in its
    // own scope.
    friend bool operator==(const Schemas::settings&, const Schemas::settings&) = default;
};

struct SettingsResponse {
    struct Value2Payload {
        enum class CodingKeys { data };
        std::optional<Schemas::settings> data;
        friend bool operator==(const Value2Payload&, const Value2Payload&) = default;
    };
    APIResponse value1;
    Value2Payload value2;
    friend bool operator==(const SettingsResponse&, const SettingsResponse&) = default;
};

struct CodeChallengeResponse {
    struct dataPayload {
        enum class CodingKeys { codeVerifier, codeChallenge };
        // Both strings are required while the payload is optional through data, so an answer
        // without data decodes but one with a partial data object fails.
        std::string codeVerifier;
        std::string codeChallenge;
        friend bool operator==(const dataPayload&, const dataPayload&) = default;
    };
    enum class CodingKeys { data };
    std::optional<dataPayload> data;
    friend bool operator==(const CodeChallengeResponse&, const CodeChallengeResponse&) = default;
};

struct AuthStatusPayload {
    enum class CodingKeys { clientId, codeVerifier };
    std::string clientId;
    // Required both when decoding and when encoding; encode always writes this and clientId.
    std::string codeVerifier;
    friend bool operator==(const AuthStatusPayload&, const AuthStatusPayload&) = default;
};

struct ProfileResponse {
    struct dataPayload {
        enum class CodingKeys { userId, name, workspaceId, email };
        // All four fields are required; an answer whose data lacks any one fails to decode instead
        // of producing a partial profile.
        std::string userId;
        std::string name;
        std::string workspaceId;
        std::string email;
        friend bool operator==(const dataPayload&, const dataPayload&) = default;
    };
    enum class CodingKeys { data };
    std::optional<dataPayload> data;
    friend bool operator==(const ProfileResponse&, const ProfileResponse&) = default;
};

// Decoding from a parsed JSON value; failures are platform::DecodingError
// with the key path from the top of the document.
template <typename T>
T decode(const nlohmann::json& value, const platform::CodingPath& path = {});

// The primary template is declared but never defined, so only these specializations exist and
// decoding any other type fails at link time; declaring each here, before any use, keeps other
// files from instantiating the undefined primary template.
template <> APIResponse decode<APIResponse>(const nlohmann::json&, const platform::CodingPath&);
template <> demo::demoPayload decode<demo::demoPayload>(const nlohmann::json&, const platform::CodingPath&);
template <> demo decode<demo>(const nlohmann::json&, const platform::CodingPath&);
template <> DemoResponse decode<DemoResponse>(const nlohmann::json&, const platform::CodingPath&);
template <> screenshotObject decode<screenshotObject>(const nlohmann::json&, const platform::CodingPath&);
template <> ScreenshotResponse decode<ScreenshotResponse>(const nlohmann::json&, const platform::CodingPath&);
template <> settings::settingsPayload decode<settings::settingsPayload>(const nlohmann::json&, const platform::CodingPath&);
template <> settings decode<settings>(const nlohmann::json&, const platform::CodingPath&);
template <> SettingsResponse decode<SettingsResponse>(const nlohmann::json&, const platform::CodingPath&);
template <> CodeChallengeResponse::dataPayload decode<CodeChallengeResponse::dataPayload>(const nlohmann::json&, const platform::CodingPath&);
template <> CodeChallengeResponse decode<CodeChallengeResponse>(const nlohmann::json&, const platform::CodingPath&);
template <> AuthStatusPayload decode<AuthStatusPayload>(const nlohmann::json&, const platform::CodingPath&);
template <> ProfileResponse::dataPayload decode<ProfileResponse::dataPayload>(const nlohmann::json&, const platform::CodingPath&);
template <> ProfileResponse decode<ProfileResponse>(const nlohmann::json&, const platform::CodingPath&);

// Encoding into one JSON object, fields in declaration order.
nlohmann::ordered_json encode(const APIResponse& value);
nlohmann::ordered_json encode(const AuthStatusPayload& value);

} // namespace Components::Schemas
