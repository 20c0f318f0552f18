/*
 * Checks the standard Base64 codec both ways. Each row of the first table is encoded and decoded.
 * The second table shows which inputs decoding accepts, stops early on, or refuses with an empty
 * optional.
 */
#include "platform/Defaults/Base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

TEST(Base64Test, EncodesWithPaddingAndReadsItBack) {
    struct Case {
        platform::Data bytes;
        std::string text;
    };
    // Lengths 1 to 4 cover no padding, one '=' and two '='. The last two rows send bytes above
    // 0x7F through the codec and produce the '/' digit.
    std::vector<Case> cases{
        {{}, ""},
        {{'f'}, "Zg=="},
        {{'f', 'o'}, "Zm8="},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{'f', 'o', 'o', 'b'}, "Zm9vYg=="},
        {{0x00, 0xFB, 0xFF}, "APv/"},
        {{0xFF, 0xFE, 0xFD, 0xFC}, "//79/A=="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::toBase64(c.bytes), c.text);
        EXPECT_EQ(platform::fromBase64(c.text), c.bytes);
    }
}

TEST(Base64Test, ReadsUpToThePaddingAndRejectsOtherCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<platform::Data> bytes;
    };
    // A missing padding is tolerated and text after '=' is dropped. Any other character outside
    // the standard alphabet rejects the whole input, including whitespace, the URL-safe digits,
    // NUL and non-ASCII bytes.
    std::vector<Case> cases{
        {"padding left off", "Zm8", platform::Data{'f', 'o'}},
        {"anything after the padding ignored", "Zg==!!", platform::Data{'f'}},
        {"a space", "Zm 9v", std::nullopt},
        {"a line break", "Zm9v\n", std::nullopt},
        {"the URL-safe alphabet", "-_8=", std::nullopt},
        {"a NUL byte", std::string("Zm\0v", 4), std::nullopt},
        {"a byte above ASCII", "Zm\xC3\xA9", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::fromBase64(c.text), c.bytes);
    }
}
