/*
 * Tests the stored JSON form of a KeyboardShorts value: the key text under "startOrStopDemo" and
 * the modifier bits as an integer under "modifier". decode turns anything missing or undecodable
 * into no value, and a value that encode produces decodes back equal.
 */
#include "Settings/KeyboardShorts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

platform::Data bytes(std::string_view text) {
    return platform::Data(text.begin(), text.end());
}

} // namespace

TEST(KeyboardShortsTest, DecodesTheStoredForms) {
    using platform::EventModifiers;
    struct Case {
        const char* json;
        std::optional<KeyboardShorts> expected;
    };
    // Key order and extra keys do not matter. An empty key with zero modifiers is the not-set
    // value, and any other combination is an action. A missing key, a wrong type, a fraction, or
    // 4294967296 (one past the 32-bit range) fails to decode.
    const Case cases[] = {
        {R"({"startOrStopDemo":"8","modifier":18})", KeyboardShorts::action("8", EventModifiers{18})},
        {R"({"modifier":18,"startOrStopDemo":"8","extra":true})", KeyboardShorts::action("8", EventModifiers{18})},
        {R"({"startOrStopDemo":"","modifier":0})", KeyboardShorts::notSet()},
        // An empty key with modifiers, or a key without, is still a shortcut.
        {R"({"startOrStopDemo":"","modifier":16})", KeyboardShorts::action("", EventModifiers::command)},
        {R"({"startOrStopDemo":"k","modifier":0})", KeyboardShorts::action("k", EventModifiers{})},
        // Undecodable: counts as nothing stored.
        {R"({})", std::nullopt},
        {R"({"startOrStopDemo":"8"})", std::nullopt},
        {R"({"modifier":18})", std::nullopt},
        {R"({"startOrStopDemo":8,"modifier":18})", std::nullopt},
        {R"({"startOrStopDemo":"8","modifier":"18"})", std::nullopt},
        {R"({"startOrStopDemo":"8","modifier":1.5})", std::nullopt},
        {R"({"startOrStopDemo":"8","modifier":4294967296})", std::nullopt},
        {R"(["8",18])", std::nullopt},
        {R"(null)", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(KeyboardShorts::decode(bytes(c.json)), c.expected);
    }
    // Absent data decodes to no value as well.
    EXPECT_EQ(KeyboardShorts::decode(std::optional<platform::Data>{}), std::nullopt);
}

TEST(KeyboardShortsTest, EncodesBothKeysAndRoundTrips) {
    using platform::EventModifiers;
    auto commandShift8 = KeyboardShorts::action("8", EventModifiers::command | EventModifiers::shift);
    auto encoded = nlohmann::json::parse(commandShift8.encode());
    // Command alone is 16 (see the case above), so Command with Shift encoding to 18 puts Shift at
    // 2.
    EXPECT_EQ(encoded, (nlohmann::json{{"startOrStopDemo", "8"}, {"modifier", 18}}));
    EXPECT_EQ(nlohmann::json::parse(KeyboardShorts::notSet().encode()),
              (nlohmann::json{{"startOrStopDemo", ""}, {"modifier", 0}}));
    // The round trip also covers a non-ASCII key and modifier bits 63.
    for (const auto& shortcut : {commandShift8, KeyboardShorts::notSet(), KeyboardShorts::action("é", {63})}) {
        EXPECT_EQ(KeyboardShorts::decode(shortcut.encode()), shortcut);
    }
    EXPECT_TRUE(KeyboardShorts::notSet().isNotSet());
    // Not set means both an empty key and no modifiers; an empty key with Shift is still a
    // shortcut.
    EXPECT_FALSE(KeyboardShorts::action("", EventModifiers::shift).isNotSet());
}
