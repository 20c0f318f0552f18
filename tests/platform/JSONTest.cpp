/*
 * Tests the JSON layer: writeJSON's exact bytes under its options, UTF-8 repair and validation,
 * and parse and reader failures. Failures come as a DecodingError with a kind and a dotted key
 * path. Each test feeds a table of cases through one loop.
 */
#include "platform/JSON/JSONDecoding.h"
#include "platform/JSON/JSONWriter.h"
#include "platform/Text/UTF8.h"

#include <gtest/gtest.h>

#include <cmath>

using nlohmann::ordered_json;

TEST(JSONTest, WriterBytes) {
    ordered_json nested = ordered_json::object();
    nested["z"] = 1;
    nested["b"] = ordered_json::object({{"y", true}, {"a", nullptr}});
    nested["list"] = ordered_json::array({1, "two"});
    nested["empty"] = ordered_json::object();
    struct Case {
        ordered_json value;
        platform::JSONWriteOptions options;
        std::string text;
    };
    std::vector<Case> cases = {
        {nested, {.prettyPrinted = true, .sortedKeys = true},
         "{\n  \"b\" : {\n    \"a\" : null,\n    \"y\" : true\n  },\n  \"empty\" : {},\n  \"list\" : [\n    1,\n"
         "    \"two\"\n  ],\n  \"z\" : 1\n}"},
        {nested, {}, R"({"z":1,"b":{"y":true,"a":null},"list":[1,"two"],"empty":{}})"},
        {"a/b \"q\" \\ \b\f\n\r\t\x01\x1f é 😀", {}, R"("a\/b \"q\" \\ \b\f\n\r\t\u0001\u001f é 😀")"},
        {"bad \xC3 end", {}, "\"bad \xEF\xBF\xBD end\""},
        {12.0, {}, "12"},
        {-7.0, {}, "-7"},
        {12.5, {}, "12.5"},
        {0.1, {}, "0.1"},
        {ordered_json::object(), {.prettyPrinted = true}, "{}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::writeJSON(c.value, c.options), c.text);
    }
    // NaN has no JSON form, so writing it throws.
    EXPECT_THROW(platform::writeJSON(ordered_json(std::nan(""))), platform::JSONEncodingError);
}

TEST(JSONTest, InvalidUtf8IsRepairedPerMaximalSubpart) {
    std::vector<std::pair<std::string, std::string>> table = {
        {"plain ascii", "plain ascii"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xFF", "\xEF\xBF\xBD"},
        {"a\xE2\x82", "a\xEF\xBF\xBD"},
        {"\xE2\x82z", "\xEF\xBF\xBDz"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    // Input counts as valid exactly when repair leaves it unchanged. A cut-off sequence becomes
    // one replacement; bytes that begin no valid sequence become one each.
    for (const auto& [input, repaired] : table) {
        EXPECT_EQ(platform::repairedUTF8(input), repaired);
        EXPECT_EQ(platform::isValidUTF8(input), input == repaired);
    }
}

TEST(JSONTest, ObjectReaderFailuresNameTheirKeyPath) {
    auto json = platform::parseJSON(std::string_view(R"({"data":{"s":"t","n":1,"z":null,"o":{}}})"));
    platform::JSONObjectReader top(json);
    auto data = top.requiredObject("data");
    EXPECT_EQ(data.requiredString("s"), "t");
    EXPECT_EQ(data.optionalString("z"), std::nullopt);
    EXPECT_EQ(data.optionalString("missing"), std::nullopt);
    using Kind = platform::DecodingError::Kind;
    struct Case {
        std::function<void()> read;
        Kind kind;
        std::string path;
    };
    // A missing key, a null and a wrong type give distinct kinds. optionalString returns nothing
    // for a null or absent key but rejects an object. Paths join keys with dots from the top
    // reader. Parse failures carry an empty path, including bad UTF-8 inside a string.
    std::vector<Case> cases = {
        {[&] { data.requiredString("missing"); }, Kind::keyNotFound, "data.missing"},
        {[&] { data.requiredString("z"); }, Kind::valueNotFound, "data.z"},
        {[&] { data.requiredString("n"); }, Kind::typeMismatch, "data.n"},
        {[&] { data.optionalString("o"); }, Kind::typeMismatch, "data.o"},
        {[&] { data.requiredObject("s"); }, Kind::typeMismatch, "data.s"},
        {[&] { platform::parseJSON(std::string_view("")); }, Kind::dataCorrupted, ""},
        {[&] { platform::parseJSON(std::string_view("{\"a\":\"\xff\"}")); }, Kind::dataCorrupted, ""},
    };
    for (const auto& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << "no failure for " << c.path;
        } catch (const platform::DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            EXPECT_EQ(error.pathText(), c.path);
        }
    }
}
