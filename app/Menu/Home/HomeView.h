#pragma once

#include "CaptureTypeSelection/CaptureSourceSelection.h"
#include "Menu/Home/HomeViewModel.h"
#include "Shared/KeyboardShorts.h"
#include "Shared/ScreenEnvironment.h"

#include "platform/Events/EventMonitor.h"
#include "platform/Notifications/NotificationCenter.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <optional>

class QAction;
class NoticeLine;
class QLabel;
class QMenu;
class QToolButton;
class ShortcutChip;
class StyledButton;

// The popover's home screen: header links (dashboard, documentation,
// settings), the choice between recording the full screen or a window, the
// record button with the stored recording shortcut, the screenshot row with
// its delayed entry, and the signed-in user's name with the app's version.
//
// While the record button shows, one local key-down monitor runs the record
// action for the stored recording shortcut. While the start flow runs, the
// loading row takes the record button's place and the choice is disabled.
class HomeView : public QWidget {
    Q_OBJECT
public:
    HomeView(const ScreenEnvironment& environment, std::shared_ptr<HomeViewModel> viewModel,
             QWidget* parent = nullptr);
    ~HomeView() override;

    const HomeViewModel& viewModel() const { return *viewModel_; }
    bool showLoading() const { return showLoading_; }
    bool hasRecordShortcutMonitor() const { return monitor_.has_value(); }

    // The record button's action (and the shortcut's): the start flow when
    // both permissions are granted, else the permissions window.
    void recordAction();
    // Runs the model's start flow for this screen (HomeViewModel::
    // startRecordingFlow): it flips the loading state through toggleLoading
    // and opens the picker through openCaptureTypeSelection.
    void startRecordingFlow();
    void toggleLoading();
    void openCaptureTypeSelection();
    void selectCaptureSource(CaptureSourceSelection selection);
    void takeScreenshot();
    void takeDelayedScreenshot();
    // True when the key press was the stored recording shortcut (the record
    // action then ran).
    bool handleRecordShortcut(const platform::Event& keyDown);

    // The parts a test drives.
    QAbstractButton* recordButton() const { return recordButton_; }
    QWidget* loadingRow() const { return loadingRow_; }
    QWidget* captureSourceRow() const { return sourceRow_; }
    QAbstractButton* captureSourceButton(CaptureSourceSelection selection) const;
    QAbstractButton* screenshotButton() const { return screenshotButton_; }
    QAction* delayedScreenshotAction() const { return delayedAction_; }
    StyledButton* dashboardButton() const { return dashboardButton_; }
    StyledButton* documentationButton() const { return documentationButton_; }
    StyledButton* settingsButton() const { return settingsButton_; }
    // The shortcut texts shown on the record button and the screenshot row; empty when none.
    QString recordShortcutText() const;
    QString screenshotShortcutText() const;
    QLabel* versionLabel() const { return versionLabel_; }
    // The line under the buttons (why the last start did not go on, or that
    // a demo could not be finished); empty while none shows.
    QString noticeText() const;
    // The line that says the last demo is still being sent; empty while
    // none is.
    QString sendingText() const;
    // The line that says the app quits once the demos are sent; empty while
    // it does not wait to quit. Meanwhile the record and screenshot buttons
    // and the source choice are greyed, and the record shortcut does nothing.
    QString quittingText() const;

    // The stored choice, fullScreen when nothing valid is stored.
    static CaptureSourceSelection lastCaptureSourceSelection();
    // A stored shortcut that counts: present, decodable and not notSet.
    static std::optional<KeyboardShorts> countingShortcut(const std::optional<KeyboardShorts>& stored);
    // The delayed entry's title for a delay.
    static QString delayedScreenshotTitle(double seconds);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeSourceRow();
    QWidget* makeRecordArea();
    QWidget* makeScreenshotRow();
    QWidget* makeFooter();
    QWidget* makeNoticeLine();
    void refresh();
    void updateRecordArea();
    bool quitsWhenSent() const;
    void fitShortcutChips();
    void installRecordShortcutMonitor();
    void removeRecordShortcutMonitor();
    void onCaptureTypeSelection(const platform::Notification& notification);

    ScreenEnvironment environment_;
    std::shared_ptr<HomeViewModel> viewModel_;
    bool showLoading_ = false;
    std::optional<platform::MonitorToken> monitor_;
    platform::ObserverToken selectionToken_;

    QAbstractButton* recordButton_ = nullptr;
    QWidget* loadingRow_ = nullptr;
    QWidget* sourceRow_ = nullptr;
    QAbstractButton* fullScreenButton_ = nullptr;
    QAbstractButton* windowButton_ = nullptr;
    QAbstractButton* screenshotButton_ = nullptr;
    QToolButton* delayMenuButton_ = nullptr;
    QMenu* delayMenu_ = nullptr;
    QAction* delayedAction_ = nullptr;
    StyledButton* dashboardButton_ = nullptr;
    StyledButton* documentationButton_ = nullptr;
    StyledButton* settingsButton_ = nullptr;
    std::optional<KeyboardShorts> recordShortcut_;
    std::optional<KeyboardShorts> screenshotShortcut_;
    ShortcutChip* recordChips_ = nullptr;
    ShortcutChip* screenshotChips_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    NoticeLine* noticeLabel_ = nullptr;
    platform::ObserverToken noticeToken_;
    NoticeLine* sendingLabel_ = nullptr;
    platform::ObserverToken sendingToken_;
    NoticeLine* quittingLabel_ = nullptr;
    platform::ObserverToken quittingToken_;
};
