/*
 * Checks the generated schema types' JSON rules. The decoded helper parses text, decodes it into
 * one type, and reports "ok" or the DecodingError kind plus its key path. The tests show that
 * extra keys are ignored, absent or null optional fields are accepted, required nulls, missing
 * keys and wrong types fail with a dotted path, and keys match case-sensitively. Encoding writes
 * only fields that are present. Operation inputs compare multipart bodies by object identity, not
 * by their bytes.
 */
#include "Services/API/generated/Components.h"
#include "Services/API/generated/Operations.h"

#include "platform/JSON/JSONWriter.h"

#include <gtest/gtest.h>

using namespace Components::Schemas;

namespace {

// "ok" or the failure's kind and key path.
template <typename T>
std::string decoded(const std::string& text, T* out = nullptr) {
    try {
        auto json = platform::parseJSON(std::string_view(text));
        // Any error other than a DecodingError escapes the helper and fails the test.
        T value = decode<T>(json);
        // The value is copied out only when a target is given, so cases that check only the text
        // can leave out the pointer.
        if (out) {
            *out = value;
        }
        return "ok";
    } catch (const platform::DecodingError& error) {
        return std::string(platform::DecodingError::kindName(error.kind())) + " " + error.pathText();
    }
}

} // namespace

TEST(ComponentsTest, DecodingFollowsPresenceAndKindRules) {
    struct Case {
        std::string name;
        std::function<std::string()> run;
        std::string expected;
    };
    // Errors at the root have an empty path, hence the trailing space in "type mismatch ". A null
    // root gives "value not found", while a null required field deeper down gives "value not
    // found" with its path.
    std::vector<Case> cases = {
        {"extra keys everywhere", [] { return decoded<DemoResponse>(R"({"status":"s","x":1,"data":{"y":[],"demo":{"id":"d","z":{}}}})"); }, "ok"},
        {"empty object", [] { return decoded<DemoResponse>("{}"); }, "ok"},
        {"status null", [] { return decoded<APIResponse>(R"({"status":null})"); }, "ok"},
        {"status number", [] { return decoded<APIResponse>(R"({"status":1})"); }, "type mismatch status"},
        {"status bool", [] { return decoded<APIResponse>(R"({"status":false})"); }, "type mismatch status"},
        {"id number", [] { return decoded<DemoResponse>(R"({"data":{"demo":{"id":3}}})"); }, "type mismatch data.demo.id"},
        {"profile without email", [] { return decoded<ProfileResponse>(R"({"data":{"userId":"u","name":"n","workspaceId":"w"}})"); }, "key not found data.email"},
        {"profile data null", [] { return decoded<ProfileResponse>(R"({"data":null})"); }, "ok"},
        {"challenge half", [] { return decoded<CodeChallengeResponse>(R"({"data":{"codeVerifier":"v"}})"); }, "key not found data.codeChallenge"},
        {"screenshot empty data", [] { return decoded<ScreenshotResponse>(R"({"data":{}})"); }, "ok"},
        {"settings workspace null", [] { return decoded<SettingsResponse>(R"({"data":{"settings":{"workspaceId":null}}})"); }, "value not found data.settings.workspaceId"},
        {"key in other case", [] { return decoded<SettingsResponse>(R"({"Data":{"settings":{}}})"); }, "ok"},
        {"array", [] { return decoded<APIResponse>("[]"); }, "type mismatch "},
        {"text", [] { return decoded<APIResponse>("\"x\""); }, "type mismatch "},
        {"null", [] { return decoded<APIResponse>("null"); }, "value not found "},
        {"data array", [] { return decoded<SettingsResponse>(R"({"data":[]})"); }, "type mismatch data"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.run(), c.expected) << c.name;
    }

    // The response types are composed of two halves: value1 holds the status and value2 holds
    // data.
    DemoResponse demo;
    decoded<DemoResponse>(R"({"status":"s","data":{"demo":{"id":"d1"}}})", &demo);
    EXPECT_EQ(demo.value1.status, "s");
    EXPECT_EQ(demo.value2.data->demo->id, "d1");
    SettingsResponse settings;
    decoded<SettingsResponse>(R"({"Data":{"settings":{"workspaceId":"w"}}})", &settings);
    // The capitalised "Data" key is not matched, so data stays empty.
    EXPECT_EQ(settings.value2.data, std::nullopt);
    // A null error field in a 400 body decodes to an empty optional.
    auto badRequest = Operations::authCheck::BadRequest::Body::jsonPayload::decode(
        platform::parseJSON(std::string_view(R"({"error":null})")));
    EXPECT_EQ(badRequest.error, std::nullopt);
}

TEST(ComponentsTest, EncodingWritesPresentFieldsOnly) {
    EXPECT_EQ(platform::writeJSON(encode(APIResponse{})), "{}");
    EXPECT_EQ(platform::writeJSON(encode(AuthStatusPayload{"c", "v"})), R"({"clientId":"c","codeVerifier":"v"})");
    // The third field left empty is omitted from the output, not written as null.
    Operations::stopRecording::Input::Body::jsonPayload stop{"d", "w", std::nullopt};
    EXPECT_EQ(platform::writeJSON(stop.encoded()), R"({"demoId":"d","workspaceId":"w"})");
    EXPECT_EQ(platform::writeJSON(Operations::cancelRecording::Input::Body::jsonPayload{}.encoded()), "{}");
}

TEST(ComponentsTest, InputsCompareBodiesByIdentity) {
    using Part = Operations::imageStep::Input::Body::multipartFormPayload;
    // first and same share this one body object. second gets a new body with the same bytes and so
    // compares unequal.
    auto body = OpenAPIRuntime::makeBody(std::string_view("img"));
    Operations::imageStep::Input first, second, same;
    first.body.multipartForm = {Part::part(Part::Case::file, body, "someFile.jpeg")};
    same = first;
    second.body.multipartForm = {Part::part(Part::Case::file, OpenAPIRuntime::makeBody(std::string_view("img")), "someFile.jpeg")};
    EXPECT_EQ(first, same);
    EXPECT_NE(first, second);
}
