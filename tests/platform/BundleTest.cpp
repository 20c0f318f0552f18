#include "platform/Bundle/Bundle.h"
#include "support/TestEnvironment.h"
#include "support/SourcePaths.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(BundleTest, InfoStringIsTextOrNothing) {
    platform::Bundle bundle({{"API_URL", "api.example"}, {"NUMBER", 3}, {"EMPTY", ""}}, {});
    EXPECT_EQ(bundle.infoString("API_URL"), "api.example");
    EXPECT_EQ(bundle.infoString("EMPTY"), "");
    EXPECT_FALSE(bundle.infoString("NUMBER"));
    EXPECT_FALSE(bundle.infoString("MISSING"));
}

TEST(BundleTest, LoadsInfoStringsAndResourcesFromAFolder) {
    testing_support::ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "strings");
    std::ofstream(dir.path() / "Info.json") << R"({"BASE_URL": "web.example"})";
    std::ofstream(dir.path() / "strings" / "en.json") << R"({"home.record.demo.cta": "Record a demo"})";
    std::ofstream(dir.path() / "capture.wav") << "RIFF";
    auto bundle = platform::Bundle::load(dir.path());
    EXPECT_EQ(bundle->infoString("BASE_URL"), "web.example");
    EXPECT_EQ(bundle->localizedString("home.record.demo.cta"), "Record a demo");
    EXPECT_EQ(bundle->localizedString("missing.key", "Fallback"), "Fallback");
    EXPECT_EQ(bundle->localizedString("missing.key"), "missing.key");
    EXPECT_EQ(bundle->pathForResource("capture.wav"), dir.path() / "capture.wav");
    EXPECT_FALSE(bundle->pathForResource("absent.wav"));
}

TEST(BundleTest, ScreenTablesJoinTheMainTableWhichWinsOnAClash) {
    testing_support::ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "strings" / "en");
    std::ofstream(dir.path() / "strings" / "en.json") << R"({"a.key": "main"})";
    std::ofstream(dir.path() / "strings" / "en" / "b.json") << R"({"a.key": "screen b", "b.key": "from b"})";
    std::ofstream(dir.path() / "strings" / "en" / "a.json") << R"({"b.key": "from a", "c.key": 3})";
    std::ofstream(dir.path() / "strings" / "en" / "notes.txt") << R"({"d.key": "ignored"})";
    auto bundle = platform::Bundle::load(dir.path());
    EXPECT_EQ(bundle->localizedString("a.key"), "main");
    EXPECT_EQ(bundle->localizedString("b.key"), "from a");
    EXPECT_EQ(bundle->localizedString("c.key"), "c.key");
    EXPECT_EQ(bundle->localizedString("d.key"), "d.key");
}

TEST(BundleTest, MissingOrBrokenFilesGiveAnEmptyBundle) {
    testing_support::ScratchDir dir;
    std::ofstream(dir.path() / "Info.json") << "[1,2";
    auto bundle = platform::Bundle::load(dir.path());
    EXPECT_FALSE(bundle->infoString("API_URL"));
    EXPECT_EQ(platform::Bundle::load(dir.path() / "nowhere")->localizedString("a.b"), "a.b");
}

TEST(BundleTest, TheShippedInfoPointsAtTheLocalService) {
    auto bundle = platform::Bundle::load(std::filesystem::path(QUORVANE_SOURCE_DIR) / "resources");
    for (const char* key : {"API_URL", "AUTH_URL", "BASE_URL"}) {
        ASSERT_TRUE(bundle->infoString(key)) << key;
        EXPECT_TRUE(bundle->infoString(key)->starts_with("127.0.0.1:")) << key;
    }
    EXPECT_TRUE(bundle->infoString("CFBundleShortVersionString"));
}
