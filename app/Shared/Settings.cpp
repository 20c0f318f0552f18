/*
 * Keeps the user's settings in platform::UserDefaults::standard(), with per-key defaults for the
 * booleans and encoded bytes for the two shortcuts, and loads the workspace's remote settings off
 * the main thread. startLoadingRemoteSettings runs on the main thread and hands loadRemoteSettings
 * to runOffMain. The load flips remoteDidLoad_ on the main queue around a blocking request.
 * Objects come only from make(), since the constructor is private, so shared_from_this() always
 * finds an owning shared_ptr.
 */
#include "Shared/Settings.h"

#include "Logging/Logger.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Dispatch/OffMain.h"

namespace {

// An absent key yields the fallback without writing it, so the stored value stays absent until a
// setter runs.
bool storedBool(const char* key, bool fallback) {
    return platform::UserDefaults::standard().boolValue(key).value_or(fallback);
}

void storeBool(const char* key, bool value) {
    platform::UserDefaults::standard().set(key, value);
}

std::optional<platform::Data> storedData(const char* key) {
    return platform::UserDefaults::standard().data(key);
}

// Nothing removes the key instead of storing empty bytes, so a later read yields nullopt again.
void storeData(const char* key, const std::optional<platform::Data>& data) {
    if (data) {
        platform::UserDefaults::standard().set(key, *data);
    } else {
        platform::UserDefaults::standard().remove(key);
    }
}

} // namespace

Settings& Settings::shared() {
    // The shared_ptr is heap-allocated and never deleted, so the instance outlives static
    // destruction. Function-local static initialisation runs once even under concurrent first
    // calls.
    static auto* instance = new std::shared_ptr<Settings>(make());
    return **instance;
}

std::shared_ptr<Settings> Settings::make(APIClient apiClient) {
    return std::shared_ptr<Settings>(new Settings(std::move(apiClient)));
}

bool Settings::sharedWithWorkspace() const {
    return storedBool(Key::sharedWithWorkspace, true);
}

void Settings::setSharedWithWorkspace(bool value) {
    storeBool(Key::sharedWithWorkspace, value);
}

bool Settings::recordVideo() const {
    return storedBool(Key::recordVideo, true);
}

void Settings::setRecordVideo(bool value) {
    storeBool(Key::recordVideo, value);
}

bool Settings::autoZoom() const {
    return storedBool(Key::autoZoom, false);
}

void Settings::setAutoZoom(bool value) {
    storeBool(Key::autoZoom, value);
}

bool Settings::showCountDown() const {
    return storedBool(Key::showCountDown, true);
}

void Settings::setShowCountDown(bool value) {
    storeBool(Key::showCountDown, value);
}

std::optional<platform::Data> Settings::keyboardShortcutControlSessionData() const {
    return storedData(Key::controlSessionShortcut);
}

void Settings::setKeyboardShortcutControlSessionData(const std::optional<platform::Data>& data) {
    storeData(Key::controlSessionShortcut, data);
}

std::optional<platform::Data> Settings::keyboardShortcutHomeScreenshotData() const {
    return storedData(Key::homeScreenshotShortcut);
}

void Settings::setKeyboardShortcutHomeScreenshotData(const std::optional<platform::Data>& data) {
    storeData(Key::homeScreenshotShortcut, data);
}

std::optional<KeyboardShorts> Settings::storedControlSessionShortcut() const {
    return KeyboardShorts::decode(keyboardShortcutControlSessionData());
}

std::optional<KeyboardShorts> Settings::storedHomeScreenshotShortcut() const {
    return KeyboardShorts::decode(keyboardShortcutHomeScreenshotData());
}

void Settings::setControlSessionShortcut(const std::optional<KeyboardShorts>& shortcut) {
    storeShortcut(Key::controlSessionShortcut, shortcut);
}

void Settings::setHomeScreenshotShortcut(const std::optional<KeyboardShorts>& shortcut) {
    storeShortcut(Key::homeScreenshotShortcut, shortcut);
}

void Settings::storeShortcut(const char* key, const std::optional<KeyboardShorts>& shortcut) {
    // The shortcut is encoded now on the caller's thread. Only the bytes and the key reach the
    // main queue, and key points at one of the Key literals, which live for the whole program.
    std::optional<platform::Data> bytes;
    if (shortcut) {
        bytes = shortcut->encode();
    }
    platform::Dispatch::main().async(platform::weakly(shared_from_this(), [key, bytes](Settings&) {
        storeData(key, bytes);
    }));
}

KeyboardShorts Settings::defaultControlSessionShortcut() {
    // Built anew on each call and never written, so the stored readers still return nullopt until
    // a shortcut is set.
    return KeyboardShorts::action("8", platform::EventModifiers::command | platform::EventModifiers::shift);
}

KeyboardShorts Settings::defaultHomeScreenshotShortcut() {
    return KeyboardShorts::action("9", platform::EventModifiers::command | platform::EventModifiers::shift);
}

void Settings::loadRemoteSettings() {
    auto setLoaded = [](bool loaded) {
        return [loaded](Settings& settings) { settings.remoteDidLoad_.set(loaded); };
    };
    // Observers see "not loaded" for as long as the request runs, even after an earlier load
    // succeeded.
    platform::Dispatch::main().async(platform::weakly(shared_from_this(), setLoaded(false)));
    auto profile = authDataProvider_.getProfile();
    auto remote = apiClient_.getSettings(profile.userId, profile.workspaceId);
    // Written only over the profile the request was made for. An
    // overlapping load of the same user may have written the answer already.
    if (!authDataProvider_.updateWorkspace(remote.workspaceId, profile)) {
        // updateWorkspace refused, so the profile is read again. The load counts as done when the
        // same user now holds the loaded workspace. For example, a request for user A returns W2
        // and an overlapping load already wrote W2. Any other state throws, for instance user B
        // signed in, and remoteDidLoad_ stays false.
        auto now = authDataProvider_.getProfile();
        if (now.userId != profile.userId || now.workspaceId != remote.workspaceId) {
            throw SettingsError(SettingsError::Case::profileChangedDuringLoad);
        }
    }
    // Reached only when nothing above threw.
    platform::Dispatch::main().async(platform::weakly(shared_from_this(), setLoaded(true)));
}

void Settings::startLoadingRemoteSettings(std::source_location reportSite, std::function<void(bool loaded)> finished) {
    // Must be called on the main thread.
    platform::assertMain();
    // The work closure holds a shared_ptr to this object, so it stays alive for the whole load.
    platform::runOffMain(
        [self = shared_from_this()] { self->loadRemoteSettings(); },
        [finished] {
            // An empty std::function would throw bad_function_call if called, so the callback is
            // skipped when none was given.
            if (finished) {
                finished(true);
            }
        },
        [reportSite, finished](const std::exception& error) {
            reportError(error, reportSite);
            if (finished) {
                finished(false);
            }
        });
}
