#include "Shared/KeyboardShorts.h"

#include "platform/Events/FakeEventMonitor.h"
#include "platform/Events/ModifierMapping.h"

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
    EXPECT_EQ(KeyboardShorts::decode(std::optional<platform::Data>{}), std::nullopt);
}

TEST(KeyboardShortsTest, EncodesBothKeysAndRoundTrips) {
    using platform::EventModifiers;
    auto commandShift8 = KeyboardShorts::action("8", EventModifiers::command | EventModifiers::shift);
    auto encoded = nlohmann::json::parse(commandShift8.encode());
    EXPECT_EQ(encoded, (nlohmann::json{{"startOrStopDemo", "8"}, {"modifier", 18}}));
    EXPECT_EQ(nlohmann::json::parse(KeyboardShorts::notSet().encode()),
              (nlohmann::json{{"startOrStopDemo", ""}, {"modifier", 0}}));
    for (const auto& shortcut : {commandShift8, KeyboardShorts::notSet(), KeyboardShorts::action("é", {63})}) {
        EXPECT_EQ(KeyboardShorts::decode(shortcut.encode()), shortcut);
    }
    EXPECT_TRUE(KeyboardShorts::notSet().isNotSet());
    EXPECT_FALSE(KeyboardShorts::action("", EventModifiers::shift).isNotSet());
}

// A key that types nothing is stored by its key symbol's name and matches the
// press the monitors report for it (empty text, that key symbol).
TEST(KeyboardShortsTest, MatchesKeysWithoutTextByTheirSymbolName) {
    using platform::EventModifiers;
    using platform::FakeEventMonitor;
    const auto ctrl = platform::modifierFlags(EventModifiers::command);
    const auto ctrlShift = platform::modifierFlags(EventModifiers::command | EventModifiers::shift);
    constexpr std::uint32_t f5 = 0xffc2, f6 = 0xffc3, space = 0x20;
    auto ctrlF5 = KeyboardShorts::action("F5", EventModifiers::command);
    EXPECT_TRUE(ctrlF5.matches(FakeEventMonitor::keyDown("", ctrl, f5)));
    EXPECT_FALSE(ctrlF5.matches(FakeEventMonitor::keyDown("", ctrl, f6)));
    EXPECT_FALSE(ctrlF5.matches(FakeEventMonitor::keyDown("", 0, f5)));
    EXPECT_FALSE(ctrlF5.matches(FakeEventMonitor::keyDown("", ctrl, 0)));
    // Stored before keys had names: text keys match as they always did.
    auto ctrlShiftSpace = KeyboardShorts::action(" ", EventModifiers::command | EventModifiers::shift);
    EXPECT_TRUE(ctrlShiftSpace.matches(FakeEventMonitor::keyDown(" ", ctrlShift, space)));
    EXPECT_FALSE(KeyboardShorts::notSet().matches(FakeEventMonitor::keyDown("", 0, 0)));
}

// A shortcut with Shift also takes the key whose Shift level alone types its
// key: a stored shortcut may hold the text its keys type ("*" for
// Ctrl+Shift+8 on a US layout), and the default "8" is the Shift level of the
// French keyboard's "_" key. Without Shift in the shortcut the Shift level
// never counts.
TEST(KeyboardShortsTest, AShortcutWithShiftTakesTheKeyWhoseShiftLevelAloneTypesIt) {
    using platform::EventModifiers;
    using platform::FakeEventMonitor;
    const auto ctrlShift = EventModifiers::command | EventModifiers::shift;
    struct Case {
        const char* name;
        KeyboardShorts stored;
        std::string characters;  // the press's unshifted text
        std::string shifted;     // and the text only its Shift level types
        EventModifiers modifiers;
        bool matches;
    };
    const Case cases[] = {
        {"stored * on US Ctrl+Shift+8", KeyboardShorts::action("*", ctrlShift), "8", "*", ctrlShift, true},
        {"stored * on US Ctrl+Shift+9", KeyboardShorts::action("*", ctrlShift), "9", "(", ctrlShift, false},
        {"stored * without Shift held", KeyboardShorts::action("*", ctrlShift), "8", "*", EventModifiers::command,
         false},
        {"stored * without Shift in it", KeyboardShorts::action("*", EventModifiers::command), "8", "*",
         EventModifiers::command, false},
        {"stored A on Ctrl+Shift+A", KeyboardShorts::action("A", ctrlShift), "a", "A", ctrlShift, true},
        {"default on French Ctrl+Shift+8", KeyboardShorts::action("8", ctrlShift), "_", "8", ctrlShift, true},
        {"stored _ on French Ctrl+Shift+8", KeyboardShorts::action("_", ctrlShift), "_", "8", ctrlShift, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto press = FakeEventMonitor::keyDown(c.characters, platform::modifierFlags(c.modifiers), 0, c.shifted);
        EXPECT_EQ(c.stored.matches(press), c.matches);
    }
}
