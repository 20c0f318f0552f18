/*
 * Tests how X11 modifier state maps to the stored EventModifiers raw value and back. It also
 * checks the keysym names and labels used to store and show shortcuts, and the orders in which
 * modifiers are listed. The table cases check each conversion in both directions, so a stored
 * value yields the same X11 mask again.
 */
#include "platform/Events/KeyModifiers.h"

#include <gtest/gtest.h>

using platform::EventModifiers;
using platform::KeyModifiers;

namespace {

constexpr auto ctrl = KeyModifiers::x11ControlMask;
constexpr auto shift = KeyModifiers::x11ShiftMask;
constexpr auto alt = KeyModifiers::x11Mod1Mask;
constexpr auto super = KeyModifiers::x11Mod4Mask;
constexpr auto lock = KeyModifiers::x11LockMask;
constexpr auto numLock = KeyModifiers::x11Mod2Mask;

// One press: the X11 state and keypad flag go in; the stored raw value and the full shortcut text
// are expected out.
struct MappingCase {
    std::uint32_t x11State;
    bool keypad;
    std::int32_t rawValue;
    const char* key;
    const char* text;
};

std::vector<std::int32_t> raw(const std::vector<EventModifiers>& members) {
    std::vector<std::int32_t> values;
    for (auto member : members) {
        values.push_back(member.rawValue);
    }
    return values;
}

} // namespace

TEST(KeyModifiersTest, X11StateMapsToStoredRawValuesAndBack) {
    // Stored bits, as the cases show, are CapsLock 1, Shift 2, Super 4, Alt 8, Ctrl 16 and keypad
    // 32, so Ctrl on the keypad is 48. The keypad bit has no X11 mask, so that case maps back to
    // plain ctrl.
    const MappingCase cases[] = {
        {0, false, 0, "a", "A"},
        {ctrl | shift, false, 18, "8", "Ctrl+Shift+8"},
        {ctrl | shift, false, 18, "9", "Ctrl+Shift+9"},
        {ctrl, false, 16, "c", "Ctrl+C"},
        {super, false, 4, "k", "Super+K"},
        {alt, false, 8, "x", "Alt+X"},
        {shift, false, 2, "1", "Shift+1"},
        {lock, false, 1, "q", "CapsLock+Q"},
        {ctrl | alt | shift | super | lock, false, 31, "z", "Ctrl+Alt+Shift+Super+CapsLock+Z"},
        {ctrl, true, 48, "5", "Ctrl+Keypad 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto modifiers = KeyModifiers::fromX11State(c.x11State, c.keypad);
        EXPECT_EQ(modifiers.rawValue, c.rawValue);
        EXPECT_EQ(KeyModifiers::toX11Mask(modifiers), c.x11State);
        EXPECT_EQ(KeyModifiers::text(modifiers, c.key), c.text);
    }
}

TEST(KeyModifiersTest, NumLockAndOtherModBitsAreNeverModifiers) {
    EXPECT_EQ(KeyModifiers::fromX11State(numLock).rawValue, 0);
    EXPECT_EQ(KeyModifiers::fromX11State(numLock | ctrl).rawValue, 16);
    // Mod3, Mod5 and the pointer-button bits carry no stored modifier.
    EXPECT_EQ(KeyModifiers::fromX11State((1u << 5) | (1u << 7) | (1u << 8) | (1u << 9)).rawValue, 0);
    // Unknown raw bits and numericPad have no X11 mask.
    EXPECT_EQ(KeyModifiers::toX11Mask(EventModifiers{32 | 64 | 128}), 0u);
}

TEST(KeyModifiersTest, KeypadSymbolsAndModifierKeysymNames) {
    EXPECT_TRUE(KeyModifiers::isKeypadKeysym(0xffb8));   // KP_8
    EXPECT_TRUE(KeyModifiers::isKeypadKeysym(0xff8d));   // KP_Enter
    EXPECT_FALSE(KeyModifiers::isKeypadKeysym(0x38));    // 8
    EXPECT_FALSE(KeyModifiers::isKeypadKeysym(0xff7f));  // Num_Lock
    // Names follow ascending bit order, Shift (2) before Control (16). The control and option
    // members name the Super and Alt keysyms, while command reads as Ctrl.
    EXPECT_EQ(KeyModifiers::keysymNames(EventModifiers{18}), (std::vector<std::string>{"Shift_L", "Control_L"}));
    EXPECT_EQ(KeyModifiers::keysymNames(EventModifiers::control | EventModifiers::option),
              (std::vector<std::string>{"Super_L", "Alt_L"}));
}

TEST(EventModifiersTest, MembersComeInAscendingBitOrder) {
    // Each set bit is listed as its own value, low to high, including bits beyond the known ones.
    // A negative value lists none, and INT32_MAX lists all 31 of its bits.
    EXPECT_EQ(raw(EventModifiers{18}.members()), (std::vector<std::int32_t>{2, 16}));
    EXPECT_TRUE(EventModifiers{0}.members().empty());
    EXPECT_TRUE(EventModifiers{-4}.members().empty());
    EXPECT_EQ(raw(EventModifiers{63}.members()), (std::vector<std::int32_t>{1, 2, 4, 8, 16, 32}));
    EXPECT_EQ(raw(EventModifiers{0x40000001}.members()), (std::vector<std::int32_t>{1, 0x40000000}));
    EXPECT_EQ(raw(EventModifiers{INT32_MAX}.members()).size(), 31u);
}

// What a shortcut stores for a press and how it reads: a key that types
// nothing is stored by its key symbol's name, so it can be matched later.
TEST(KeyModifiersTest, ShortcutKeysAndTheirLabels) {
    struct Case {
        const char* characters;
        std::uint32_t keySym;
        const char* stored;
        const char* label;
    };
    // A key that types characters is stored as those characters, and one that types nothing by its
    // keysym name. Keysym 0 with no characters stores nothing. Labels upper-case letters, name the
    // whitespace and Esc keys, shorten Print and Prior, and drop the XF86 prefix.
    const Case cases[] = {
        {"8", 0x38, "8", "8"},
        {"j", 0x6a, "j", "J"},
        {"\xc3\xa9", 0xe9, "\xc3\xa9", "\xc3\x89"},  // é reads É
        {" ", 0x20, " ", "Space"},
        {"\t", 0xff09, "\t", "Tab"},
        {"\r", 0xff0d, "\r", "Enter"},
        {"\x1b", 0xff1b, "\x1b", "Esc"},
        {"", 0xffc2, "F5", "F5"},
        {"", 0xffc9, "F12", "F12"},
        {"", 0xff61, "Print", "PrtSc"},
        {"", 0xff55, "Prior", "PgUp"},
        {"", 0xff50, "Home", "Home"},
        {"", 0x1008ff14, "XF86AudioPlay", "AudioPlay"},
        {"", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(KeyModifiers::shortcutKey(c.characters, c.keySym), c.stored);
        EXPECT_EQ(KeyModifiers::keyLabel(c.stored), c.label);
    }
    EXPECT_EQ(KeyModifiers::text(EventModifiers::command | EventModifiers::shift, " "), "Ctrl+Shift+Space");
    EXPECT_EQ(KeyModifiers::text(EventModifiers::command, "F5"), "Ctrl+F5");
}

TEST(KeyModifiersTest, ReadingOrderIsCtrlAltShiftSuperThenTheRest) {
    // Labels read Ctrl 16, Alt 8, Shift 2, Super 4, CapsLock 1, then the remaining bits low to
    // high, here 32 and 64.
    EXPECT_EQ(raw(KeyModifiers::readingOrder(EventModifiers{18})), (std::vector<std::int32_t>{16, 2}));
    EXPECT_EQ(raw(KeyModifiers::readingOrder(EventModifiers{127})), (std::vector<std::int32_t>{16, 8, 2, 4, 1, 32, 64}));
    EXPECT_TRUE(KeyModifiers::readingOrder(EventModifiers{0}).empty());
}
