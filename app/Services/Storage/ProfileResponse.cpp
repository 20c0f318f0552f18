/*
 * Converts a profile to and from its stored JSON form; decode reads the four fields back by name.
 */
#include "Services/Storage/ProfileResponse.h"

#include "platform/JSON/JSONDecoding.h"
#include "platform/JSON/JSONWriter.h"

platform::Data ProfileResponse::encoded() const {
    // ordered_json keeps insertion order, so the keys are always written as userId, name,
    // workspaceId, email.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["userId"] = userId;
    object["name"] = name;
    object["workspaceId"] = workspaceId;
    object["email"] = email;
    std::string text = platform::writeJSON(object);
    return platform::Data(text.begin(), text.end());
}

ProfileResponse ProfileResponse::decode(std::span<const std::uint8_t> bytes) {
    nlohmann::json value = platform::parseJSON(bytes);
    platform::JSONObjectReader reader(value);
    ProfileResponse profile;
    // The first field that fails to read throws out of decode, so no partly filled profile is ever
    // returned.
    profile.userId = reader.requiredString("userId");
    profile.name = reader.requiredString("name");
    profile.workspaceId = reader.requiredString("workspaceId");
    profile.email = reader.requiredString("email");
    return profile;
}
