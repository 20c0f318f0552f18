/*
 * Turns parsed JSON answers into the schema values declared in Components.h, and two of those
 * values back into JSON. Each decoder wraps its object in a JSONObjectReader for plain fields and
 * passes nested objects to optionalMember, which extends the key path so an error deep inside
 * names its full location. Composed responses such as DemoResponse read the shared status and
 * their own data member from the same top-level object, not from nested ones.
 */
#include "Services/API/generated/Components.h"

namespace Components::Schemas {
namespace {

using platform::CodingPath;
using platform::JSONObjectReader;

// An optional nested schema: absent or null leaves it absent.
template <typename T>
std::optional<T> optionalMember(const JSONObjectReader& reader, const nlohmann::json& value, const std::string& key) {
    auto found = value.find(key);
    if (found == value.end() || found->is_null()) {
        return std::nullopt;
    }
    // The key is appended to a copy of the reader's path, so a failure inside the nested "data"
    // decoder reports a path starting at data while the caller's path stays unchanged.
    CodingPath path = reader.path();
    path.push_back(key);
    // A present but malformed nested object does not become absence: the nested decoder's error
    // propagates out of the whole decode.
    return decode<T>(*found, path);
}

} // namespace

template <>
APIResponse decode<APIResponse>(const nlohmann::json& value, const CodingPath& path) {
    JSONObjectReader reader(value, path);
    return APIResponse{reader.optionalString("status")};
}

template <>
demo::demoPayload decode<demo::demoPayload>(const nlohmann::json& value, const CodingPath& path) {
    JSONObjectReader reader(value, path);
    return demo::demoPayload{reader.optionalString("id")};
}

template <>
demo decode<demo>(const nlohmann::json& value, const CodingPath& path) {
    JSONObjectReader reader(value, path);
    return demo{optionalMember<demo::demoPayload>(reader, value, "demo")};
}

template <>
DemoResponse decode<DemoResponse>(const nlohmann::json& value, const CodingPath& path) {
    // Status and data come from one JSON object, so {"status":"ok","data":{"demo":{"id":"7"}}}
    // yields value1.status "ok" and value2.data->demo->id "7".
    APIResponse value1 = decode<APIResponse>(value, path);
    JSONObjectReader reader(value, path);
    return DemoResponse{value1, DemoResponse::Value2Payload{optionalMember<demo>(reader, value, "data")}};
}

template <>
screenshotObject decode<screenshotObject>(const nlohmann::json& value, const CodingPath& path) {
    JSONObjectReader reader(value, path);
    return screenshotObject{reader.optionalString("screenshotId")};
}

template <>
ScreenshotResponse decode<ScreenshotResponse>(const nlohmann::json& value, const CodingPath& path) {
    APIResponse value1 = decode<APIResponse>(value, path);
    JSONObjectReader reader(value, path);
    return ScreenshotResponse{value1,
                              ScreenshotResponse::Value2Payload{optionalMember<screenshotObject>(reader, value, "data")}};
}

template <>
settings::settingsPayload decode<settings::settingsPayload>(const nlohmann::json& value, const CodingPath& path) {
    JSONObjectReader reader(value, path);
    // workspaceId is required, so a "settings" object without it fails the whole answer, even
    // though the surrounding settings member is itself optional.
    return settings::settingsPayload{reader.requiredString("workspaceId")};
}

template <>
settings decode<settings>(const nlohmann::json& value, const CodingPath& path) {
    JSONObjectReader reader(value, path);
    return settings{optionalMember<settings::settingsPayload>(reader, value, "settings")};
}

template <>
SettingsResponse decode<SettingsResponse>(const nlohmann::json& value, const CodingPath& path) {
    APIResponse value1 = decode<APIResponse>(value, path);
    JSONObjectReader reader(value, path);
    return SettingsResponse{value1, SettingsResponse::Value2Payload{optionalMember<settings>(reader, value, "data")}};
}

template <>
CodeChallengeResponse::dataPayload decode<CodeChallengeResponse::dataPayload>(const nlohmann::json& value,
                                                                              const CodingPath& path) {
    JSONObjectReader reader(value, path);
    // codeVerifier is read first, so when both keys are missing the error names codeVerifier.
    std::string verifier = reader.requiredString("codeVerifier");
    return CodeChallengeResponse::dataPayload{verifier, reader.requiredString("codeChallenge")};
}

template <>
CodeChallengeResponse decode<CodeChallengeResponse>(const nlohmann::json& value, const CodingPath& path) {
    JSONObjectReader reader(value, path);
    return CodeChallengeResponse{optionalMember<CodeChallengeResponse::dataPayload>(reader, value, "data")};
}

template <>
AuthStatusPayload decode<AuthStatusPayload>(const nlohmann::json& value, const CodingPath& path) {
    JSONObjectReader reader(value, path);
    std::string clientId = reader.requiredString("clientId");
    return AuthStatusPayload{clientId, reader.requiredString("codeVerifier")};
}

template <>
ProfileResponse::dataPayload decode<ProfileResponse::dataPayload>(const nlohmann::json& value, const CodingPath& path) {
    JSONObjectReader reader(value, path);
    // Fields are read in this order, so the first missing key among userId, name, workspaceId and
    // email is the one reported.
    ProfileResponse::dataPayload data;
    data.userId = reader.requiredString("userId");
    data.name = reader.requiredString("name");
    data.workspaceId = reader.requiredString("workspaceId");
    data.email = reader.requiredString("email");
    return data;
}

template <>
ProfileResponse decode<ProfileResponse>(const nlohmann::json& value, const CodingPath& path) {
    JSONObjectReader reader(value, path);
    return ProfileResponse{optionalMember<ProfileResponse::dataPayload>(reader, value, "data")};
}

nlohmann::ordered_json encode(const APIResponse& value) {
    // Starting from an explicit empty object makes an absent status encode as {} rather than as
    // JSON null.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (value.status) {
        object["status"] = *value.status;
    }
    return object;
}

nlohmann::ordered_json encode(const AuthStatusPayload& value) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // ordered_json keeps insertion order, so the output is always {"clientId":…,"codeVerifier":…}
    // with both keys present.
    object["clientId"] = value.clientId;
    object["codeVerifier"] = value.codeVerifier;
    return object;
}

} // namespace Components::Schemas
