/*
 * Covers the local values of Settings over scoped user defaults. Booleans and shortcuts are read
 * from the store on every call, so a write from another instance, another thread or the defaults
 * directly shows up at once. An unset value, or one of the wrong type, reads as its default and is
 * not written back. The shortcut setters do not write at once: they queue the write on the main
 * queue, and nothing is stored if the Settings object is gone by the time it runs.
 */
#include "Settings/SettingItem.h"
#include "Shared/Settings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedDefaults defaults;
    std::shared_ptr<Settings> settings = Settings::make();
};

} // namespace

TEST_F(SettingsTest, FreshStoreReadsDefaultsWithoutWritingThem) {
    EXPECT_TRUE(settings->sharedWithWorkspace());
    EXPECT_TRUE(settings->recordVideo());
    EXPECT_FALSE(settings->autoZoom());
    EXPECT_TRUE(settings->showCountDown());
    EXPECT_EQ(settings->keyboardShortcutControlSessionData(), std::nullopt);
    EXPECT_EQ(settings->keyboardShortcutHomeScreenshotData(), std::nullopt);
    EXPECT_EQ(settings->storedControlSessionShortcut(), std::nullopt);
    EXPECT_FALSE(settings->remoteDidLoad().get());
    for (const char* key : {Settings::Key::sharedWithWorkspace, Settings::Key::recordVideo, Settings::Key::autoZoom,
                            Settings::Key::showCountDown, Settings::Key::controlSessionShortcut,
                            Settings::Key::homeScreenshotShortcut}) {
        // Reading a default must not store it, so every key is still absent here.
        EXPECT_FALSE(defaults.defaults().value(key)) << key;
    }
}

TEST_F(SettingsTest, ReadsAreAfreshAndSeeWritesFromAnywhere) {
    auto other = Settings::make();
    // A second instance uses the same store, so its write shows through settings.
    other->setAutoZoom(true);
    defaults.defaults().set("record.video", false);
    // This write goes through the standard defaults on another thread, and the next read through
    // settings still sees it.
    std::thread([] { platform::UserDefaults::standard().set("show.countdown", false); }).join();
    EXPECT_TRUE(settings->autoZoom());
    EXPECT_FALSE(settings->recordVideo());
    EXPECT_FALSE(settings->showCountDown());
    settings->setSharedWithWorkspace(false);
    EXPECT_EQ(defaults.defaults().boolValue("shared.with.workspace"), false);
    // A value of the wrong type reads as the default.
    defaults.defaults().set("auto.zoom", std::string("yes"));
    EXPECT_FALSE(settings->autoZoom());
}

TEST_F(SettingsTest, ShortcutWritesLandOnTheMainQueueAndClearingStoresNotSet) {
    settings->setControlSessionShortcut(KeyboardShorts::action("r", platform::EventModifiers::option));
    // The setter only queued the write, so the stored data appears only after the main queue runs.
    EXPECT_EQ(settings->keyboardShortcutControlSessionData(), std::nullopt);  // not yet
    dispatch.main().runUntilIdle();
    EXPECT_EQ(settings->storedControlSessionShortcut(), KeyboardShorts::action("r", platform::EventModifiers::option));

    settings->setControlSessionShortcut(KeyboardShorts::notSet());
    dispatch.main().runUntilIdle();
    auto stored = nlohmann::json::parse(*settings->keyboardShortcutControlSessionData());
    // Clearing stores the encoded not-set shortcut instead of removing the key, so it reads back
    // as not set rather than falling back to the default.
    EXPECT_EQ(stored, (nlohmann::json{{"startOrStopDemo", ""}, {"modifier", 0}}));
    // Cleared means no shortcut, not the default.
    EXPECT_EQ(settings->storedControlSessionShortcut(), KeyboardShorts::notSet());

    settings->setHomeScreenshotShortcut(KeyboardShorts::action("9", {18}));
    // Both writes are queued and run in order, so the later nullopt wins and leaves no value under
    // the key.
    settings->setHomeScreenshotShortcut(std::nullopt);
    dispatch.main().runUntilIdle();
    EXPECT_FALSE(defaults.defaults().value(Settings::Key::homeScreenshotShortcut));
}

TEST_F(SettingsTest, UndecodableShortcutsCountAsNothingStoredAndDefaultsAreCommandShift) {
    // An empty JSON object lacks both fields, so decoding fails and the stored shortcut reads as
    // nullopt, which lets callers fall back to the default.
    defaults.defaults().set(Settings::Key::controlSessionShortcut, platform::Data{'{', '}'});
    EXPECT_EQ(settings->storedControlSessionShortcut(), std::nullopt);
    EXPECT_EQ(settings->storedControlSessionShortcut().value_or(Settings::defaultControlSessionShortcut()),
              KeyboardShorts::action("8", {18}));
    EXPECT_EQ(Settings::defaultHomeScreenshotShortcut(), KeyboardShorts::action("9", {18}));
    EXPECT_EQ(platform::KeyModifiers::text(Settings::defaultControlSessionShortcut().modifiers(),
                                           Settings::defaultControlSessionShortcut().key()),
              "Ctrl+Shift+8");
}

TEST_F(SettingsTest, ShortcutWriteForAGoneSettingsObjectDoesNothing) {
    settings->setControlSessionShortcut(KeyboardShorts::notSet());
    // The write is still queued when the object goes away, and draining the queue afterwards
    // stores nothing.
    settings.reset();
    dispatch.main().runUntilIdle();
    EXPECT_FALSE(defaults.defaults().value(Settings::Key::controlSessionShortcut));
}

// Six threads ask for the shared instance at the same time, and each must get the same address.
TEST(SettingsSharedTest, OneInstanceWhicheverThreadAsksFirst) {
    std::vector<Settings*> seen(6);
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] { seen[i] = &Settings::shared(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (auto* instance : seen) {
        EXPECT_EQ(instance, seen[0]);
    }
}

// allSettingItems yields the rows in a fixed order, and rawValue maps each row to the string
// checked below.
TEST(SettingItemTest, RowsInOrderWithTheirRawValues) {
    std::vector<std::string_view> raw;
    for (auto item : allSettingItems()) {
        raw.push_back(rawValue(item));
    }
    EXPECT_EQ(raw, (std::vector<std::string_view>{"workspace", "recordVideo", "applyZoom", "showCountdown", "shortcuts"}));
}
