#pragma once

#include "platform/Dispatch/Dispatch.h"
#include "platform/Updater/Updater.h"

#include <chrono>
#include <functional>
#include <memory>

// What the user is shown about a check.
class UpdatePresenter {
public:
    virtual ~UpdatePresenter() = default;
    virtual void showUpdateAvailable(const platform::UpdateInfo& update) = 0;
    virtual void showUpToDate(const platform::UpdateInfo& current) = 0;
    virtual void showFailure(const std::string& reason) = 0;
};

// The app's updater controller: owns the updater, runs the check the user
// asks for (every answer shown) and, once started, a silent automatic check
// once a day (shown only when a newer release exists). The time of the last
// check is kept in the user-defaults store so a day counts across restarts.
class UpdaterController : public std::enable_shared_from_this<UpdaterController> {
public:
    static constexpr const char* lastCheckKey = "update.last.check";
    static constexpr std::chrono::hours checkInterval{24};
    // How often the controller looks whether a day has passed, and its first
    // look: soon after the start (a short session still checks) but not
    // while the app is starting.
    static constexpr std::chrono::minutes pollInterval{60};
    static constexpr std::chrono::minutes firstLook{5};

    static std::shared_ptr<UpdaterController> make(std::shared_ptr<platform::Updater> updater,
                                                   std::shared_ptr<UpdatePresenter> presenter,
                                                   std::function<std::chrono::system_clock::time_point()> now = {});

    platform::Updater& updater() { return *updater_; }
    // Starts the daily automatic check. The first look comes a few minutes
    // after the start, never at launch. Only a check that got an answer
    // counts: after a failure the next look tries again.
    void startUpdater();
    // The user's check: every outcome is shown.
    void checkForUpdates();
    // One look of the daily timer: checks silently when a day has passed
    // since the last check (or none was ever made).
    void automaticCheckIfDue();

private:
    UpdaterController(std::shared_ptr<platform::Updater> updater, std::shared_ptr<UpdatePresenter> presenter,
                      std::function<std::chrono::system_clock::time_point()> now);
    void run(bool userInitiated);

    std::shared_ptr<platform::Updater> updater_;
    std::shared_ptr<UpdatePresenter> presenter_;
    std::function<std::chrono::system_clock::time_point()> now_;
    std::unique_ptr<platform::RepeatingTimer> timer_;
    bool started_ = false;
};

// Dialogs on screen: a newer release with its notes and a button that opens
// its download page in the browser; up to date; the reason of a failure.
// None blocks: each is shown window-modal-free and deletes itself on close.
class UpdateDialogs : public UpdatePresenter {
public:
    void showUpdateAvailable(const platform::UpdateInfo& update) override;
    void showUpToDate(const platform::UpdateInfo& current) override;
    void showFailure(const std::string& reason) override;
};
