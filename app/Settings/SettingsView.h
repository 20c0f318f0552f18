#pragma once

#include "Settings/SettingItem.h"
#include "Shared/KeyboardShorts.h"
#include "Shared/ScreenEnvironment.h"

#include "platform/Events/KeyModifiers.h"
#include "platform/Observable/Subject.h"

#include <QWidget>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class CustomToggle;
class NoticeLine;
class LogoutPressGuard;
class QLabel;
class QStackedLayout;
class DisableCopyPasteTextField;
class StyledButton;
class QPushButton;

// The settings screen: a header with back and log-out, then, once the
// workspace's settings have loaded, one card per setting (four switches and
// the shortcuts card, whose edit button opens the two shortcut fields). A
// turning gear stands in for the cards while the load runs.
//
// Every time the screen is shown it starts a load and reads the two stored
// shortcuts, showing a slot's default when nothing usable is stored (nothing
// is written then). When the load fails (it is reported), or has not
// finished within remoteLoadPatience(), the cards show the settings stored on
// this machine and the notice line under the header says that the
// workspace's settings could not be loaded; a load that succeeds later takes
// the notice away. Showing the screen again loads again.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 430;

    enum class FocusField { sessionShortCut = 0, screenshotShortCut = 1 };
    static std::optional<FocusField> focusField(int rawValue);

    // What one shortcut slot shows: chips while key and modifiers both have a
    // value, and its placeholder text in every case.
    struct SlotState {
        std::optional<std::string> key;
        std::optional<platform::EventModifiers> modifiers;
        std::string placeholder;
    };

    explicit SettingsView(const ScreenEnvironment& environment, QWidget* parent = nullptr);
    ~SettingsView() override;

    const SlotState& slotState(FocusField slot) const;
    bool shortcutRowsOpen() const { return shortcutListContextMenu_; }
    std::optional<FocusField> focus() const;

    StyledButton* backButton() const { return backButton_; }
    QPushButton* logoutButton() const { return logoutButton_; }
    QPushButton* editButton() const { return editButton_; }
    CustomToggle* toggle(SettingItem item) const;
    DisableCopyPasteTextField* shortcutField(FocusField slot) const;
    QPushButton* clearButton(FocusField slot) const;
    // The loading view (the turning gear) and the cards.
    QWidget* loadingView() const { return loadingView_; }
    QWidget* cards() const { return cards_; }
    // The line under the header that says the workspace's settings could not be loaded.
    NoticeLine* noticeLine() const { return noticeLine_; }

    // The chip identities a shortcut shows: one symbol name per modifier
    // ("command", "shift.fill", ...; "-" for an unknown member) in the order
    // a Linux user reads them (Ctrl, Alt, Shift, Super), then the key's label
    // ("8", "Space", "F5").
    static std::vector<std::string> chipNames(const std::string& key, platform::EventModifiers modifiers);
    // The Linux key name a modifier chip shows at full width ("Ctrl", "Shift", ...; "-").
    static QString chipText(platform::EventModifiers member);
    // How long after the screen appears a mouse press on "Log out" is taken:
    // a second, or the desktop's double-click time when that is longer.
    static std::chrono::milliseconds logoutPressDelay();
    // How long the gear may turn before the screen shows the settings stored
    // here. A reachable service answers in well under a second and an
    // unreachable one fails at once; only a service that takes the request
    // and stays silent runs into the request's own idle time-out (a minute),
    // far longer than anyone watches a gear. Ten seconds is about as long as
    // a wait without progress holds a user's attention.
    static std::chrono::milliseconds remoteLoadPatience();

private:
    struct Slot;

    void goBack();
    void logout();
    void toggleShortcutList();
    void loadOnAppear();
    bool record(FocusField slot, const platform::KeyPress& press);
    void clear(FocusField slot);
    void focusSlot(FocusField slot);
    void showRemoteState();
    // The latest load failed or ran past its patience: the cards show what is stored here.
    void showStoredSettings(int load);
    void refreshSlot(FocusField slot);
    void refreshChips();

    QWidget* makeHeader();
    QWidget* makeLoadingView();
    QWidget* makeCard(SettingItem item);
    QWidget* makeShortcutRow(FocusField slot);

protected:
    void showEvent(QShowEvent* event) override;

private:
    ScreenEnvironment environment_;
    std::vector<Slot> slots_;
    bool shortcutListContextMenu_ = false;
    // Counts the loads the screen started; only the latest one's outcome shows.
    int loads_ = 0;
    bool showingStoredSettings_ = false;
    StyledButton* backButton_ = nullptr;
    QPushButton* logoutButton_ = nullptr;
    LogoutPressGuard* logoutGuard_ = nullptr;
    QPushButton* editButton_ = nullptr;
    QWidget* loadingView_ = nullptr;
    QWidget* cards_ = nullptr;
    NoticeLine* noticeLine_ = nullptr;
    QWidget* shortcutRows_ = nullptr;
    std::vector<std::pair<SettingItem, CustomToggle*>> toggles_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    platform::ObserverToken remoteDidLoadToken_;
};
