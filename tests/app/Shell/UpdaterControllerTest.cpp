/*
 * Tests UpdaterController, the menu action from CheckForUpdatesView, and UpdateDialogs against a
 * FakeUpdater. Every check follows the same order: it is started through the controller or the
 * action, then ended by updater_->finish with a canned result from answer. The fixture's clock
 * lambda reads now_ on each call, so tests move time by editing that field. The fake main dispatch
 * queue runs the timed checks when advanced. ScopedDefaults holds the stored last-check time that
 * a second controller reads. The dialog test swaps in a FakeWorkspace to record which addresses
 * are opened.
 */
#include "CheckForUpdatesView.h"
#include "UpdaterController.h"

#include "platform/Updater/FakeUpdater.h"
#include "platform/Workspace/FakeWorkspace.h"

#include "support/TestEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>

#include <gtest/gtest.h>

using platform::UpdateCheckResult;
using namespace std::chrono;

namespace {

struct RecordingPresenter : UpdatePresenter {
    std::vector<std::string> shown;
    void showUpdateAvailable(const platform::UpdateInfo& update) override { shown.push_back("new " + update.version); }
    void showUpToDate(const platform::UpdateInfo&) override { shown.push_back("current"); }
    void showFailure(const std::string& reason) override { shown.push_back("failed " + reason); }
};

// Every field is filled whatever the kind, so the presenter's text shows which field the
// controller used: "new 2.0" for updateAvailable, "failed offline" for failed.
UpdateCheckResult answer(UpdateCheckResult::Kind kind) {
    UpdateCheckResult result;
    result.kind = kind;
    result.update = platform::UpdateInfo{"2.0", "https://updates.test/dl", ""};
    result.reason = "offline";
    return result;
}

class UpdaterControllerTest : public ::testing::Test {
protected:
    UpdaterControllerTest() {
        // The lambda captures this and returns now_ at call time, never a copy made at
        // construction.
        controller_ = UpdaterController::make(updater_, presenter_, [this] { return now_; });
    }

    testing_support::ScopedFakeDispatch dispatch_;
    testing_support::ScopedDefaults defaults_;
    std::shared_ptr<platform::FakeUpdater> updater_ = std::make_shared<platform::FakeUpdater>();
    std::shared_ptr<RecordingPresenter> presenter_ = std::make_shared<RecordingPresenter>();
    // A fixed start 20000 days (24 × 20000 hours) past the system_clock epoch.
    system_clock::time_point now_ = system_clock::time_point(hours(24 * 20000));
    std::shared_ptr<UpdaterController> controller_;
};

TEST_F(UpdaterControllerTest, TheUsersCheckShowsEveryOutcomeTheAutomaticOneOnlyANewerRelease) {
    struct Case {
        UpdateCheckResult::Kind kind;
        std::vector<std::string> user;
        std::vector<std::string> automatic;
    } cases[] = {
        {UpdateCheckResult::Kind::updateAvailable, {"new 2.0"}, {"new 2.0"}},
        {UpdateCheckResult::Kind::upToDate, {"current"}, {}},
        {UpdateCheckResult::Kind::failed, {"failed offline"}, {}},
    };
    for (const auto& c : cases) {
        presenter_->shown.clear();
        controller_->checkForUpdates();
        // finish ends the check that checkForUpdates began; the presenter is read only afterwards.
        updater_->finish(answer(c.kind));
        EXPECT_EQ(presenter_->shown, c.user);

        presenter_->shown.clear();
        // Moving 25 hours, more than a day, past the previous round makes each round's automatic
        // check due.
        now_ += hours(25);
        controller_->automaticCheckIfDue();
        updater_->finish(answer(c.kind));
        EXPECT_EQ(presenter_->shown, c.automatic);
    }
}

TEST_F(UpdaterControllerTest, TheAutomaticCheckRunsOnceADaySoonAfterLaunchAndRetriesAFailure) {
    controller_->startUpdater();
    EXPECT_EQ(updater_->checksStarted(), 0) << "nothing at launch";
    // Advancing by firstLook runs the delayed first check, which has no stored time to compare
    // against.
    dispatch_.main().advance(UpdaterController::firstLook);
    EXPECT_EQ(updater_->checksStarted(), 1) << "no check made yet: the first look checks";
    updater_->finish(answer(UpdateCheckResult::Kind::failed));
    dispatch_.main().advance(UpdaterController::pollInterval);
    // After a failure the next poll checks again instead of waiting a day.
    EXPECT_EQ(updater_->checksStarted(), 2) << "a failed check does not count as the day's check";
    updater_->finish(answer(UpdateCheckResult::Kind::upToDate));

    // 23 hours after the last successful check is short of a day; the extra hour below reaches 24
    // and triggers the third check.
    now_ += hours(23);
    dispatch_.main().advance(UpdaterController::pollInterval);
    EXPECT_EQ(updater_->checksStarted(), 2) << "less than a day since";
    now_ += hours(1);
    dispatch_.main().advance(UpdaterController::pollInterval);
    EXPECT_EQ(updater_->checksStarted(), 3);
    updater_->finish(answer(UpdateCheckResult::Kind::upToDate));

    // The day is counted across restarts, through the stored time.
    auto restarted = UpdaterController::make(updater_, presenter_, [this] { return now_ + hours(2); });
    restarted->automaticCheckIfDue();
    EXPECT_EQ(updater_->checksStarted(), 3);
    EXPECT_TRUE(presenter_->shown.empty());
}

TEST_F(UpdaterControllerTest, TheMenuEntryFollowsTheFlagAndStartsOneCheck) {
    QObject owner;
    QAction* action = CheckForUpdatesView::makeAction(*updater_, [this] { controller_->checkForUpdates(); }, &owner);
    EXPECT_EQ(action->text(), QString::fromUtf8("Check for Updates…"));
    EXPECT_TRUE(action->isEnabled());
    action->trigger();
    EXPECT_EQ(updater_->checksStarted(), 1);
    EXPECT_FALSE(action->isEnabled()) << "disabled while the check runs";
    // The second trigger comes while the action is disabled and starts no check.
    action->trigger();
    EXPECT_EQ(updater_->checksStarted(), 1);
    updater_->finish(answer(UpdateCheckResult::Kind::upToDate));
    EXPECT_TRUE(action->isEnabled());

    // An entry made while a check runs starts disabled.
    controller_->checkForUpdates();
    // An empty callback is enough, since the action is only read for its enabled state.
    QAction* later = CheckForUpdatesView::makeAction(*updater_, {}, &owner);
    EXPECT_FALSE(later->isEnabled());
    delete later;
    // Finishing the check re-enables the first action even after the second one was deleted.
    updater_->finish(answer(UpdateCheckResult::Kind::upToDate));
    EXPECT_TRUE(action->isEnabled());
}

// Every text of the feed (version, notes, a failure's reason) shows as plain
// text: markup in it is characters, and a link in it cannot be followed.
// The only address the dialog opens is the feed's download page.
TEST(UpdateDialogsTest, FeedTextsShowAsPlainTextAndOnlyTheDownloadPageOpens) {
    auto workspace = std::make_shared<platform::FakeWorkspace>();
    auto previous = platform::Workspace::install(workspace);
    // This markup is fed in as release notes and as a failure reason, to prove it is shown as
    // characters rather than rendered as a link.
    const std::string link = "<a href=\"file:///etc/passwd\">Release notes</a>";
    UpdateDialogs dialogs;
    struct Case {
        std::function<void()> show;
        std::vector<std::string> shownVerbatim;
        bool offersDownload;
    } cases[] = {
        {[&] { dialogs.showUpdateAvailable({"2.0<b>x</b>", "https://updates.test/dl", link}); },
         {"2.0<b>x</b>", link},
         true},
        {[&] { dialogs.showUpToDate({"1.0", "https://updates.test/dl", link}); }, {}, false},
        {[&] { dialogs.showFailure(link); }, {link}, false},
    };
    for (const auto& c : cases) {
        c.show();
        QMessageBox* box = nullptr;
        // Matches by object name and visibility; if several match, the last one found is used.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == "update.dialog" && window->isVisible()) {
                box = qobject_cast<QMessageBox*>(window);
            }
        }
        ASSERT_TRUE(box);
        QString shown;
        for (auto* label : box->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                // Every non-empty label must be plain text, not only the ones that hold feed
                // strings.
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
                shown += label->text();
            }
        }
        for (const auto& text : c.shownVerbatim) {
            EXPECT_TRUE(shown.contains(QString::fromStdString(text))) << shown.toStdString();
        }
        if (c.offersDownload) {
            ASSERT_TRUE(box->defaultButton());
            // The default button is the one that opens the download page through the installed
            // workspace.
            box->defaultButton()->click();
        }
        box->close();
        // Runs the pending deferred deletions so the closed box is gone before the next case
        // searches the top-level widgets.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Across all three cases, exactly one address was opened: the download page, from the one case
    // that offers it.
    EXPECT_EQ(workspace->opened(), std::vector<std::string>{"https://updates.test/dl"});
    platform::Workspace::install(previous);
}

} // namespace
