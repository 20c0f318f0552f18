/*
 * Runs update checks for the app and shows their outcome in dialogs. startUpdater schedules a
 * first look after firstLook and then one every pollInterval; each look calls automaticCheckIfDue,
 * which reads the last check time from user defaults as epoch seconds and calls run only when
 * checkInterval has passed. run asks the updater and saves the time the check began unless it
 * failed. It then passes the result to the presenter, which is told of up-to-date and failure only
 * for a user's check. UpdateDialogs builds message boxes from localized strings with built-in
 * fallbacks.
 */
#include "UpdaterController.h"

#include "Styles/AppDialog.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Defaults/UserDefaults.h"
#include "platform/Dispatch/AssertMain.h"
#include "platform/Workspace/Workspace.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

std::string text(const std::string& key, const std::string& fallback) {
    return platform::Bundle::main().localizedString(key, fallback);
}

// Replaces only the first occurrence of marker, and returns the pattern unchanged when the marker
// is absent; e.g. "{new} is out" with "{new}" and "2.1" gives "2.1 is out".
std::string replaced(std::string pattern, const std::string& marker, const std::string& value) {
    if (auto at = pattern.find(marker); at != std::string::npos) {
        pattern.replace(at, marker.size(), value);
    }
    return pattern;
}

// Versions, notes and reasons come from the feed: shown as plain text, a link
// or markup in them is only characters, never something to follow.
QMessageBox* makeBox(QMessageBox::Icon icon, const std::string& title, const std::string& message) {
    return makeAppDialog(icon, title, message, "update.dialog");
}

} // namespace

// The constructor is private so that every controller is owned by a shared_ptr; weak_from_this,
// which the callbacks rely on, is empty for an object that is not.
std::shared_ptr<UpdaterController> UpdaterController::make(std::shared_ptr<platform::Updater> updater,
                                                           std::shared_ptr<UpdatePresenter> presenter,
                                                           std::function<std::chrono::system_clock::time_point()> now) {
    return std::shared_ptr<UpdaterController>(
        new UpdaterController(std::move(updater), std::move(presenter), std::move(now)));
}

UpdaterController::UpdaterController(std::shared_ptr<platform::Updater> updater,
                                     std::shared_ptr<UpdatePresenter> presenter,
                                     std::function<std::chrono::system_clock::time_point()> now)
    : updater_(std::move(updater)), presenter_(std::move(presenter)), now_(std::move(now)) {
    platform::assertMain();
    // An empty clock falls back to the system clock; a caller may pass a fixed one instead.
    if (!now_) {
        now_ = [] { return std::chrono::system_clock::now(); };
    }
}

void UpdaterController::startUpdater() {
    platform::assertMain();
    // Later calls are ignored, so only one chain of looks is ever scheduled.
    if (started_) {
        return;
    }
    started_ = true;
    // Both callbacks hold only a weak reference and do nothing once the controller is gone; the
    // repeating timer is kept in timer_ and lives as long as the controller.
    platform::Dispatch::main().asyncAfter(firstLook, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->automaticCheckIfDue();
        self->timer_ = platform::Dispatch::main().scheduleRepeating(pollInterval, [weak] {
            if (auto self = weak.lock()) {
                self->automaticCheckIfDue();
            }
        });
    });
}

void UpdaterController::checkForUpdates() {
    platform::assertMain();
    run(true);
}

void UpdaterController::automaticCheckIfDue() {
    platform::assertMain();
    using namespace std::chrono;
    auto& defaults = platform::UserDefaults::standard();
    auto now = now_();
    if (auto last = defaults.string(lastCheckKey)) {
        try {
            // The stored value is whole seconds since the epoch, as text; stoll throws on text
            // that is not a number or is out of range. Example: stored 1000 and now 1000 + 3600 s
            // gives 1 h < 24 h, so no check.
            auto lastTime = system_clock::time_point(seconds(std::stoll(*last)));
            // A clock set back makes "last" lie in the future: check then too.
            if (lastTime <= now && now - lastTime < checkInterval) {
                return;
            }
        } catch (const std::exception&) {
            // An unreadable time stamp counts as no check made.
        }
    }
    run(false);
}

void UpdaterController::run(bool userInitiated) {
    platform::assertMain();
    // When the updater cannot check, nothing is shown, even for a user's check.
    if (!updater_->canCheckForUpdates().get()) {
        return;
    }
    // The stamp is the time the check began, not when its answer arrives.
    auto stamp = std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch()).count();
    updater_->checkForUpdates([weak = weak_from_this(), userInitiated, stamp](const platform::UpdateCheckResult& result) {
        // A failed check leaves the old time, so the next hourly look tries again. The time is
        // written even if the controller is already gone.
        if (result.kind != platform::UpdateCheckResult::Kind::failed) {
            platform::UserDefaults::standard().set(lastCheckKey, std::to_string(stamp));
        }
        auto self = weak.lock();
        if (!self) {
            return;
        }
        switch (result.kind) {
        case platform::UpdateCheckResult::Kind::updateAvailable:
            // Relies on an updateAvailable result always carrying its update.
            self->presenter_->showUpdateAvailable(*result.update);
            break;
        case platform::UpdateCheckResult::Kind::upToDate:
            if (userInitiated) {
                // An up-to-date result may carry no info; an empty UpdateInfo is passed then.
                self->presenter_->showUpToDate(result.update.value_or(platform::UpdateInfo{}));
            }
            break;
        case platform::UpdateCheckResult::Kind::failed:
            if (userInitiated) {
                self->presenter_->showFailure(result.reason);
            }
            break;
        }
    });
}

void UpdateDialogs::showUpdateAvailable(const platform::UpdateInfo& update) {
    // Falls back to an empty string when the bundle has no version.
    auto current = platform::Bundle::main().infoString("CFBundleShortVersionString").value_or("");
    auto message = replaced(replaced(text("update.available.message",
                                          "Quorvane {new} is available. You have {current}."),
                                     "{new}", update.version),
                            "{current}", current);
    // The notes join the message rather than the box's informative text,
    // whose label would read them as rich text and open their links.
    if (!update.notes.empty()) {
        message += "\n\n" + update.notes;
    }
    auto* box = makeBox(QMessageBox::Information, text("update.available.title", "A new version is available"),
                        message);
    auto* open = box->addButton(QString::fromStdString(text("update.available.open", "Open Download Page")),
                                QMessageBox::AcceptRole);
    box->addButton(QString::fromStdString(text("update.available.later", "Later")), QMessageBox::RejectRole);
    box->setDefaultButton(open);
    // The page is copied into the lambda because update is only a reference. The box is the
    // connection's context, so the connection ends when the box is deleted.
    QObject::connect(open, &QPushButton::clicked, box, [page = update.downloadPage] {
        platform::Workspace::shared().openURL(page);
    });
    box->open();
}

void UpdateDialogs::showUpToDate(const platform::UpdateInfo& current) {
    // The bundle's version wins; the result's version is used only when the bundle has none.
    auto version = platform::Bundle::main().infoString("CFBundleShortVersionString").value_or(current.version);
    auto* box = makeBox(QMessageBox::Information, text("update.current.title", "You're up to date"),
                        replaced(text("update.current.message", "Quorvane {current} is the newest version."),
                                 "{current}", version));
    box->open();
}

void UpdateDialogs::showFailure(const std::string& reason) {
    // The reason is shown exactly as the updater gave it.
    auto* box = makeBox(QMessageBox::Warning, text("update.failed.title", "Update check failed"), reason);
    box->open();
}
