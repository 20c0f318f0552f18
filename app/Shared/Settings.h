#pragma once

#include "Services/API/APIClient.h"
#include "Services/Storage/UserDefaultsAuthDataProvider.h"
#include "Shared/KeyboardShorts.h"

#include "platform/Defaults/UserDefaults.h"
#include "platform/Observable/Published.h"

#include <functional>
#include <memory>
#include <optional>
#include <source_location>

// The user's settings. Every stored field is read from
// platform::UserDefaults::standard() at the moment of reading (a default is
// returned for an absent key and never written) and written at once, so any
// thread sees the last value written by anybody.
class Settings : public std::enable_shared_from_this<Settings> {
public:
    struct Key {
        static constexpr const char* sharedWithWorkspace = "shared.with.workspace";
        static constexpr const char* recordVideo = "record.video";
        static constexpr const char* autoZoom = "auto.zoom";
        static constexpr const char* showCountDown = "show.countdown";
        static constexpr const char* controlSessionShortcut = "keyboard.shortcuts.demo.control";
        static constexpr const char* homeScreenshotShortcut = "keyboard.shortcuts.home.screenshot";
    };

    class SettingsError : public platform::CaseError {
    public:
        enum class Case {
            // Another user signed in (or out and in) while the load ran; the
            // loaded workspace was not written over their profile.
            profileChangedDuringLoad,
        };
        explicit SettingsError(Case value) : case_(value) {}
        Case value() const { return case_; }
        std::string domain() const override { return "Settings.SettingsError"; }
        long code() const override { return static_cast<long>(case_); }
        const char* what() const noexcept override { return "Settings.SettingsError.profileChangedDuringLoad"; }

    private:
        Case case_;
    };

    // Created on first use (exactly once, from whichever thread) and never released.
    static Settings& shared();
    static std::shared_ptr<Settings> make(APIClient apiClient = {});

    UserDefaultsAuthDataProvider& authDataProvider() { return authDataProvider_; }

    // Sent as the "shared" flag when a demo starts. Default true.
    bool sharedWithWorkspace() const;
    void setSharedWithWorkspace(bool value);
    // Scrolling, dragging and typing start video steps only while true. Default true.
    bool recordVideo() const;
    void setRecordVideo(bool value);
    // Sent as the apply-zoom flag of every image step. Default false.
    bool autoZoom() const;
    void setAutoZoom(bool value);
    // The countdown is laid over the recorded area only while true. Default true.
    bool showCountDown() const;
    void setShowCountDown(bool value);

    // The stored shortcuts' bytes; nothing when absent. Writing nothing removes the key.
    std::optional<platform::Data> keyboardShortcutControlSessionData() const;
    void setKeyboardShortcutControlSessionData(const std::optional<platform::Data>& data);
    std::optional<platform::Data> keyboardShortcutHomeScreenshotData() const;
    void setKeyboardShortcutHomeScreenshotData(const std::optional<platform::Data>& data);

    // The stored shortcuts decoded; nothing when absent or undecodable. A
    // stored notSet is returned as such: it means "no shortcut". Readers that
    // show a shortcut fall back with value_or(default...()); readers that act
    // on one use only what is stored.
    std::optional<KeyboardShorts> storedControlSessionShortcut() const;
    std::optional<KeyboardShorts> storedHomeScreenshotShortcut() const;

    // Stores a shortcut (nothing removes it). The write happens on the main
    // queue, after this call returns.
    void setControlSessionShortcut(const std::optional<KeyboardShorts>& shortcut);
    void setHomeScreenshotShortcut(const std::optional<KeyboardShorts>& shortcut);

    // Ctrl+Shift+8 and Ctrl+Shift+9 on Linux; built when needed, never stored.
    static KeyboardShorts defaultControlSessionShortcut();
    static KeyboardShorts defaultHomeScreenshotShortcut();

    // True once the workspace's settings have been loaded.
    platform::Published<bool>& remoteDidLoad() { return remoteDidLoad_; }

    // Loads the workspace's settings for the stored profile and writes the
    // workspace identifier they name into it. remoteDidLoad goes false on the
    // main queue first and true there once everything succeeded. Blocking:
    // call it on the task pool. Throws every failure (no readable profile,
    // the service's error, a profile changed meanwhile) and reports none.
    void loadRemoteSettings();
    // Runs loadRemoteSettings on the task pool and returns; a
    // failure is reported on the main thread from reportSite (the screen's
    // own call). `finished`, when given, then learns on the main thread
    // whether the load succeeded.
    void startLoadingRemoteSettings(std::source_location reportSite = std::source_location::current(),
                                    std::function<void(bool loaded)> finished = {});

private:
    explicit Settings(APIClient apiClient) : apiClient_(std::move(apiClient)) {}
    void storeShortcut(const char* key, const std::optional<KeyboardShorts>& shortcut);

    UserDefaultsAuthDataProvider authDataProvider_;
    platform::Published<bool> remoteDidLoad_{false, platform::WrittenOn::mainThread};
    APIClient apiClient_;
};
