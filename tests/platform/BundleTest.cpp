/*
 * Exercises platform::Bundle. Info strings come from Info.json, localized strings from
 * strings/en.json plus the tables under strings/en/, and resource paths resolve inside the bundle
 * folder. Most tests build a throwaway folder with ScratchDir, load it with Bundle::load and read
 * values back. One test reads the shipped resources folder. The last installs a bundle through
 * ScopedBundle so the free platform::localizedString lookup answers from it.
 */
#include "platform/Bundle/Bundle.h"
#include "platform/Bundle/BundleTranslator.h"
#include "support/TestEnvironment.h"
#include "support/SourcePaths.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(BundleTest, InfoStringIsTextOrNothing) {
    // infoString yields only text values, so a value such as 3 reads as absent, the same as a
    // missing key, while an empty string is still an answer.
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
    // With no entry and no fallback given, the key itself comes back.
    EXPECT_EQ(bundle->localizedString("missing.key"), "missing.key");
    // pathForResource joins the name to the bundle folder and gives nothing when that file does
    // not exist.
    EXPECT_EQ(bundle->pathForResource("capture.wav"), dir.path() / "capture.wav");
    EXPECT_FALSE(bundle->pathForResource("absent.wav"));
}

TEST(BundleTest, ScreenTablesJoinTheMainTableWhichWinsOnAClash) {
    testing_support::ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "strings" / "en");
    std::ofstream(dir.path() / "strings" / "en.json") << R"({"a.key": "main"})";
    // a.key clashes with en.json, whose value wins. b.key clashes between two screen tables, and
    // the expected value is a.json's, written after b.json.
    std::ofstream(dir.path() / "strings" / "en" / "b.json") << R"({"a.key": "screen b", "b.key": "from b"})";
    std::ofstream(dir.path() / "strings" / "en" / "a.json") << R"({"b.key": "from a", "c.key": 3})";
    std::ofstream(dir.path() / "strings" / "en" / "notes.txt") << R"({"d.key": "ignored"})";
    auto bundle = platform::Bundle::load(dir.path());
    EXPECT_EQ(bundle->localizedString("a.key"), "main");
    EXPECT_EQ(bundle->localizedString("b.key"), "from a");
    // A non-text value (3) adds nothing, and neither does a file that does not end in .json, so
    // both keys fall back to the key.
    EXPECT_EQ(bundle->localizedString("c.key"), "c.key");
    EXPECT_EQ(bundle->localizedString("d.key"), "d.key");
}

TEST(BundleTest, MissingOrBrokenFilesGiveAnEmptyBundle) {
    testing_support::ScratchDir dir;
    // Truncated JSON must not throw. load still returns a bundle, only without entries, and a
    // folder that does not exist behaves the same way.
    std::ofstream(dir.path() / "Info.json") << "[1,2";
    auto bundle = platform::Bundle::load(dir.path());
    EXPECT_FALSE(bundle->infoString("API_URL"));
    EXPECT_EQ(platform::Bundle::load(dir.path() / "nowhere")->localizedString("a.b"), "a.b");
}

TEST(BundleTest, TheShippedInfoPointsAtTheLocalService) {
    // QUORVANE_SOURCE_DIR points at the source tree, so this reads the resources that ship rather
    // than a scratch copy.
    auto bundle = platform::Bundle::load(std::filesystem::path(QUORVANE_SOURCE_DIR) / "resources");
    for (const char* key : {"API_URL", "AUTH_URL", "BASE_URL"}) {
        ASSERT_TRUE(bundle->infoString(key)) << key;
        // Each of the three URLs must be a bare loopback host followed by a port, with no scheme
        // in front.
        EXPECT_TRUE(bundle->infoString(key)->starts_with("127.0.0.1:")) << key;
    }
    EXPECT_TRUE(bundle->infoString("CFBundleShortVersionString"));
}

// A counted entry answers, through Qt's translation lookup with the count,
// the form for that count with the count in place of "%n"; a plain entry
// serves every count, and a malformed or missing one leaves the key.
TEST(BundleTest, ACountedEntryAnswersTheFormForTheCountThroughQtsLookup) {
    testing_support::ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "strings" / "en");
    std::ofstream(dir.path() / "strings" / "en" / "a.json") << R"({
        "x.steps": {"one": "%n step", "other": "%n steps"},
        "x.words": {"one": "step captured", "other": "steps captured"},
        "x.only.other": {"other": "%n things"},
        "x.no.other": {"one": "%n thing"},
        "x.not.text": {"one": 1, "other": "%n"},
        "x.plain": "plain"})";
    // While bundle is in scope, the free platform::localizedString answers from this loaded
    // bundle.
    testing_support::ScopedBundle bundle(platform::Bundle::load(dir.path()));
    // 0 and 21 take the "other" form, as in English. An entry with only "other" also serves count
    // 1. An entry without "other", or with a non-text form, gives back the key.
    struct Case {
        const char* key;
        int count;
        const char* text;
    } cases[] = {
        {"x.steps", 0, "0 steps"},          {"x.steps", 1, "1 step"},
        {"x.steps", 2, "2 steps"},          {"x.steps", 21, "21 steps"},
        {"x.words", 1, "step captured"},    {"x.words", 2, "steps captured"},
        {"x.only.other", 1, "1 things"},    {"x.plain", 3, "plain"},
        {"x.no.other", 1, "x.no.other"},    {"x.not.text", 1, "x.not.text"},
        {"x.missing", 1, "x.missing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::localizedString(c.key, c.count).toStdString(), c.text) << c.key << " " << c.count;
    }
}
