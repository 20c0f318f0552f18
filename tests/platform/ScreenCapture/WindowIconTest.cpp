/*
 * Tests three icon lookups. pickNetWmIcon walks a _NET_WM_ICON value of width, height and pixel
 * entries and picks the icon whose side is nearest the wanted size; it must stop cleanly on
 * malformed entries. desktopEntryIconName looks up a window class in desktop entry files under the
 * given data folders, and wmClassName takes the second text out of a WM_CLASS value.
 */
#include "platform/ScreenCapture/DesktopEntryIcon.h"
#include "platform/ScreenCapture/X11WindowIcon.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>

using platform::pickNetWmIcon;

namespace {

// A _NET_WM_ICON value holding square icons of the given sides; each icon's
// pixels all carry its side as their value, so the pick can be told apart.
std::vector<std::uint32_t> iconValue(std::vector<std::uint32_t> sides) {
    std::vector<std::uint32_t> value;
    for (std::uint32_t side : sides) {
        value.push_back(side);
        value.push_back(side);
        // Each icon takes two size entries plus side times side pixels; side 16, for example, adds
        // 2 + 256 entries, and every pixel has its top byte set and the side in its low bits.
        value.insert(value.end(), static_cast<std::size_t>(side) * side, 0xFF000000u | side);
    }
    return value;
}

void writeEntry(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // lookup reads it.
    std::ofstream(file) << text;
}

} // namespace

TEST(WindowIconTest, PicksTheIconNearestTheWantedSize) {
    struct Case {
        std::vector<std::uint32_t> sides;
        int wanted;
        std::optional<int> picked;
    };
    const std::vector<Case> cases = {
        {{16, 32, 48}, 25, 32},   // 25 at 1x: 32 is nearer than 16
        {{16, 32, 48}, 50, 48},   // 25 at 2x
        {{16, 24, 26}, 25, 26},   // a tie goes to the larger
        {{64}, 25, 64},
        {{}, 25, std::nullopt},
    };
    for (const Case& c : cases) {
        auto value = iconValue(c.sides);
        // wanted is compared with the icon sides: 25 against 16 and 32 gives distances of 9 and 7,
        // so 32 is picked.
        auto icon = pickNetWmIcon(value.data(), value.size(), c.wanted);
        ASSERT_EQ(icon.has_value(), c.picked.has_value());
        if (icon) {
            EXPECT_EQ(icon->width(), *c.picked);
            EXPECT_EQ(icon->pixel(0, 0), 0xFF000000u | static_cast<std::uint32_t>(*c.picked));
            // The last pixel equals the first, so both come from the single icon that was picked.
            EXPECT_EQ(icon->pixel(icon->width() - 1, icon->height() - 1), icon->pixel(0, 0));
        }
    }
}

TEST(WindowIconTest, MalformedValuesEndTheWalkWithoutReadingPastTheEnd) {
    auto value = iconValue({16, 32});
    // Truncated second icon: only the first is usable.
    auto icon = pickNetWmIcon(value.data(), value.size() - 1, 32);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width(), 16);
    // Sizes that claim more pixels than there are, or none at all.
    std::vector<std::uint32_t> lying = {4000, 4000, 1, 2, 3};
    // 4000 by 4000 would need 16 million pixels where only three follow, so no icon is returned.
    EXPECT_FALSE(pickNetWmIcon(lying.data(), lying.size(), 25));
    std::vector<std::uint32_t> huge = {0xFFFFFFFFu, 0xFFFFFFFFu, 1};
    EXPECT_FALSE(pickNetWmIcon(huge.data(), huge.size(), 25));
    std::vector<std::uint32_t> zero = {0, 5};
    // A zero width with nothing after it describes no icon.
    EXPECT_FALSE(pickNetWmIcon(zero.data(), zero.size(), 25));
    EXPECT_FALSE(pickNetWmIcon(nullptr, 0, 25));
}

TEST(WindowIconTest, FindsTheDesktopEntryIconOfAWindowClass) {
    testing_support::ScratchDir scratch;
    auto first = scratch.path() / "first";
    auto second = scratch.path() / "second";
    // The Icon in the action group is ignored; only the [Desktop Entry] group's Icon counts.
    writeEntry(first / "applications/org.example.Editor.desktop",
               "[Desktop Entry]\nName=Editor\nIcon=editor-icon\n[Desktop Action new]\nIcon=wrong\n");
    writeEntry(first / "applications/term.desktop", "[Desktop Entry]\nName=Term\nIcon=/opt/term/icon.png\n");
    writeEntry(second / "applications/kde/viewer-app.desktop",
               "[Desktop Entry]\nName=Viewer\nStartupWMClass=ViewerMain\nIcon = viewer\n");
    writeEntry(second / "applications/noicon.desktop", "[Desktop Entry]\nName=None\n");

    struct Case {
        std::string wmClass;
        std::optional<std::string> icon;
    };
    const std::vector<Case> cases = {
        {"org.example.Editor", "editor-icon"},  // the file name
        {"Editor", "editor-icon"},              // its last dotted part
        {"Term", "/opt/term/icon.png"},         // case does not matter
        {"viewermain", "viewer"},               // StartupWMClass, in a sub-folder
        {"NoIcon", std::nullopt},
        {"Unknown", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // Both folders are passed in this order, and files in sub-folders of applications, such as
        // kde, are searched too.
        EXPECT_EQ(platform::desktopEntryIconName(c.wmClass, {first, second}), c.icon) << c.wmClass;
    }
    // A data folder that does not exist yields no icon rather than an error.
    EXPECT_FALSE(platform::desktopEntryIconName("Editor", {scratch.path() / "missing"}));
}

TEST(WindowIconTest, WmClassNameIsTheSecondText) {
    // The explicit length is needed because a string built from the literal alone would stop at
    // the first NUL and hold only "editor"; the second case shows that the trailing NUL is
    // optional.
    EXPECT_EQ(platform::wmClassName(std::string("editor\0Editor\0", 14)), "Editor");
    EXPECT_EQ(platform::wmClassName(std::string("editor\0Editor", 13)), "Editor");
    EXPECT_EQ(platform::wmClassName("editor"), "");
    EXPECT_EQ(platform::wmClassName(""), "");
}
