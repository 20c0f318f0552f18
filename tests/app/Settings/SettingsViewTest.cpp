#include "Settings/DisableCopyPasteTextField.h"
#include "Settings/SettingsView.h"
#include "Shared/Settings.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/CustomToggleStyle.h"
#include "Styles/ScreenParts.h"
#include "support/ScopedHttpTransport.h"
#include "support/ScreenTestEnvironment.h"
#include "support/TestEnvironment.h"
#include "support/WidgetInput.h"
#include "support/WidgetTestIncludes.h"

#include "platform/Notifications/NotificationCenter.h"
#include "platform/Ui/ApplicationState.h"
#include "platform/Ui/FakeInputClock.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using platform::EventModifiers;
using platform::FakeHttpTransport;
using Slot = SettingsView::FocusField;

namespace {

constexpr const char* settingsPath = "/extension/settings";

FakeHttpTransport::Answer settingsAnswer() {
    nlohmann::json body = {{"status", "success"}, {"data", {{"settings", {{"workspaceId", "w-1"}}}}}};
    return FakeHttpTransport::Answer::json(200, body.dump());
}

// Installs a fake input clock for the life of the object.
struct ScopedInputClock {
    ScopedInputClock() : previous(platform::InputClock::install(clock)) {}
    ~ScopedInputClock() { platform::InputClock::install(previous); }
    std::shared_ptr<platform::FakeInputClock> clock = std::make_shared<platform::FakeInputClock>();
    std::shared_ptr<platform::InputClock> previous;
};

// The screen in an active window beside a line edit that can take focus,
// with the cards shown.
struct ActiveWindow {
    explicit ActiveWindow(testing_support::ScreenTestEnvironment& host) {
        auto* layout = new QVBoxLayout(&window);
        other = new QLineEdit;
        layout->addWidget(other);
        view = new SettingsView(host.environment);
        layout->addWidget(view);
        Settings::shared().remoteDidLoad().set(true);
    }
    bool active() {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
    QWidget window;
    QLineEdit* other = nullptr;
    SettingsView* view = nullptr;
};

class SettingsViewTest : public ::testing::Test {
protected:
    SettingsViewTest() { Settings::shared().remoteDidLoad().set(false); }
    ~SettingsViewTest() override { Settings::shared().remoteDidLoad().set(false); }

    // The chips a field shows, by identity and by text.
    static std::vector<std::pair<std::string, std::string>> chips(SettingsView& view, Slot slot) {
        std::vector<std::pair<std::string, std::string>> result;
        auto* chipRow = view.shortcutField(slot)->parentWidget()->findChild<QWidget*>("chips");
        for (auto* label : chipRow->findChildren<QLabel*>()) {
            result.emplace_back(label->objectName().toStdString(), label->text().toStdString());
        }
        return result;
    }

    static bool press(QWidget* target, int key, Qt::KeyboardModifiers modifiers, quint32 nativeState,
                      const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, 0, 0, nativeState, text);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedDefaults defaults;
    testing_support::ScopedRecordingReporter recording;
    testing_support::ScopedBundle bundle{nlohmann::json{{"API_URL", "api.example"}},
                                         {{"shortcut.placeholder", "Press a shortcut"},
                                          {"shortcut.listening", "Listening"},
                                          {"shortcut.refused.modifier", "Add a modifier"},
                                          {"shortcut.refused.capslock", "Caps Lock is on"},
                                          {"shortcut.refused.taken", "Already in use"},
                                          {"settings.notice.remote.failed", "Workspace settings not loaded"}}};
    testing_support::ScopedHttpTransport http;
    testing_support::ScreenTestEnvironment host;
};

} // namespace

// Nothing stored: both fields show their defaults and nothing is written;
// the load (no profile here) fails with one report.
TEST_F(SettingsViewTest, ShowsDefaultsWithoutWritingAndReportsAFailedLoad) {
    auto reportsBefore = recording.reporter().reports().size();
    SettingsView view(host.environment);
    view.show();
    dispatch.drain();
    using Chips = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(chips(view, Slot::sessionShortCut), (Chips{{"command", "Ctrl"}, {"shift.fill", "Shift"}, {"8", "8"}}));
    EXPECT_EQ(chips(view, Slot::screenshotShortCut), (Chips{{"command", "Ctrl"}, {"shift.fill", "Shift"}, {"9", "9"}}));
    EXPECT_EQ(view.shortcutField(Slot::sessionShortCut)->placeholder(), "");
    EXPECT_FALSE(defaults.defaults().data(Settings::Key::controlSessionShortcut));
    EXPECT_FALSE(defaults.defaults().data(Settings::Key::homeScreenshotShortcut));

    auto reports = recording.reporter().reports();
    ASSERT_EQ(reports.size(), reportsBefore + 1);
    EXPECT_EQ(reports.back().extras["file"], "Settings/SettingsView");
}

// The workspace's settings cannot be loaded: the request fails, or hangs
// past the screen's patience. The gear gives way to the settings stored on
// this machine and the notice line says why; shown again, the screen loads
// again and, once loaded, drops the notice.
TEST_F(SettingsViewTest, WithoutTheWorkspaceSettingsShowsTheStoredOnesAndSaysSo) {
    struct Case {
        const char* name;
        bool hangs;
    };
    for (const auto& c : {Case{"the service cannot be reached", false}, Case{"the request hangs", true}}) {
        SCOPED_TRACE(c.name);
        defaults.defaults().set("user.Profile", testing_support::profileBytes());
        defaults.defaults().set(Settings::Key::autoZoom, true);
        http.fake().answer(settingsPath,
                           FakeHttpTransport::Answer::error(platform::HttpTransportError::Kind::cannotConnect));
        SettingsView view(host.environment);
        view.show();
        if (c.hangs) {
            // The request never leaves the pool.
            dispatch.main().runUntilIdle();
            EXPECT_TRUE(view.loadingView()->isVisible());
            dispatch.main().advance(SettingsView::remoteLoadPatience());
        } else {
            dispatch.drain();
        }
        EXPECT_FALSE(view.loadingView()->isVisible());
        EXPECT_TRUE(view.cards()->isVisible());
        EXPECT_TRUE(view.toggle(SettingItem::applyZoom)->isChecked());
        EXPECT_TRUE(view.toggle(SettingItem::showCountdown)->isChecked());
        EXPECT_EQ(view.noticeLine()->notice(), "Workspace settings not loaded");

        http.fake().answer(settingsPath, settingsAnswer());
        const auto asked = http.fake().requests(settingsPath).size();
        view.hide();
        view.show();
        EXPECT_TRUE(view.loadingView()->isVisible());
        EXPECT_EQ(view.noticeLine()->notice(), "");
        dispatch.drain();
        EXPECT_GT(http.fake().requests(settingsPath).size(), asked);
        EXPECT_TRUE(view.cards()->isVisible());
        EXPECT_FALSE(view.loadingView()->isVisible());
        EXPECT_EQ(view.noticeLine()->notice(), "");
        Settings::shared().remoteDidLoad().set(false);
    }
}

// A stored clear shows the placeholder, not the default; a stored shortcut shows as stored.
TEST_F(SettingsViewTest, ShowsWhatIsStored) {
    Settings::shared().setKeyboardShortcutControlSessionData(KeyboardShorts::notSet().encode());
    Settings::shared().setKeyboardShortcutHomeScreenshotData(
        KeyboardShorts::action("k", EventModifiers::option | EventModifiers::control | EventModifiers{64}).encode());
    SettingsView view(host.environment);
    view.show();
    EXPECT_TRUE(chips(view, Slot::sessionShortCut).empty());
    EXPECT_EQ(view.shortcutField(Slot::sessionShortCut)->placeholder(), "Press a shortcut");
    using Chips = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(chips(view, Slot::screenshotShortCut),
              (Chips{{"option", "Alt"}, {"control", "Super"}, {"-", "-"}, {"K", "K"}}));
}

// Which presses record a shortcut, and what the field says about the rest:
// a shortcut is a chord with Ctrl, Alt or Super, so Shift with a key (a
// capital letter typed) is refused as a key alone is. The native state is
// the X11 core state the xcb platform hands Qt (Lock is only seen there). A
// key without text is stored by its key symbol's name.
TEST_F(SettingsViewTest, RecordsOnlyChordsWithCtrlAltOrSuperAndWithoutCapsLock) {
    using Chips = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 nativeState;
        std::optional<KeyboardShorts> stored;  // nothing: refused
        Chips chips;                           // or the refusal shown in the field
        QString hint = {};
    };
    const quint32 lock = 0x2, control = 0x4, shift = 0x1, alt = 0x8;
    for (const auto& c : {
             Case{"a letter alone", Qt::Key_J, Qt::NoModifier, 0, std::nullopt, {}, "Add a modifier"},
             Case{"F5 alone", Qt::Key_F5, Qt::NoModifier, 0, std::nullopt, {}, "Add a modifier"},
             Case{"Shift with a letter", Qt::Key_A, Qt::ShiftModifier, shift, std::nullopt, {}, "Add a modifier"},
             Case{"a keypad key alone", Qt::Key_8, Qt::KeypadModifier, 0, std::nullopt, {}, "Add a modifier"},
             Case{"Caps Lock with Ctrl+Shift+K", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier,
                  lock | control | shift, std::nullopt, {}, "Caps Lock is on"},
             Case{"Alt+Ctrl+J", Qt::Key_J, Qt::AltModifier | Qt::ControlModifier, alt | control,
                  KeyboardShorts::action("j", EventModifiers::option | EventModifiers::command),
                  {{"command", "Ctrl"}, {"option", "Alt"}, {"J", "J"}}},
             Case{"Ctrl+Shift+Space", Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier, control | shift,
                  KeyboardShorts::action(" ", EventModifiers::command | EventModifiers::shift),
                  {{"command", "Ctrl"}, {"shift.fill", "Shift"}, {"Space", "Space"}}},
             Case{"Ctrl+F5", Qt::Key_F5, Qt::ControlModifier, control,
                  KeyboardShorts::action("F5", EventModifiers::command), {{"command", "Ctrl"}, {"F5", "F5"}}},
         }) {
        SCOPED_TRACE(c.name);
        defaults.defaults().remove(Settings::Key::homeScreenshotShortcut);
        SettingsView view(host.environment);
        view.show();
        auto before = view.slotState(Slot::screenshotShortCut);
        auto* field = view.shortcutField(Slot::screenshotShortCut);
        bool accepted = press(field, c.key, c.modifiers, c.nativeState);
        dispatch.drain();
        EXPECT_EQ(accepted, c.stored.has_value());
        EXPECT_EQ(Settings::shared().storedHomeScreenshotShortcut(), c.stored);
        EXPECT_EQ(field->hint(), c.hint);
        if (!c.stored) {
            // The shortcut shown before stays; its chips give way to the note.
            EXPECT_EQ(view.slotState(Slot::screenshotShortCut).key, before.key);
            EXPECT_FALSE(field->parentWidget()->findChild<QWidget*>("chips")->isVisibleTo(&view));
            continue;
        }
        EXPECT_EQ(view.slotState(Slot::screenshotShortCut).placeholder, "");
        EXPECT_EQ(chips(view, Slot::screenshotShortCut), c.chips);
    }
}

// Every combination of modifiers, with wide keys, fits in the field: each
// chip shows its whole text and none reaches under the clear button. A key
// name too long for any look is elided, not cut.
TEST_F(SettingsViewTest, EveryCombinationFitsBesideTheClearButton) {
    const auto all = EventModifiers::command | EventModifiers::option | EventModifiers::shift | EventModifiers::control;
    const std::pair<KeyboardShorts, KeyboardShorts> pairs[] = {
        {KeyboardShorts::action("8", EventModifiers::command | EventModifiers::shift),
         KeyboardShorts::action("9", EventModifiers::command | EventModifiers::shift)},
        {KeyboardShorts::action("8", all), KeyboardShorts::action(" ", all)},
        {KeyboardShorts::action("F12", all), KeyboardShorts::action(" ", EventModifiers::command | EventModifiers::option)},
        {KeyboardShorts::action("XF86AudioRaiseVolume", all), KeyboardShorts::action("\t", EventModifiers::control)},
    };
    Settings::shared().remoteDidLoad().set(true);
    for (const auto& [session, screenshot] : pairs) {
        SCOPED_TRACE(session.key() + " / " + screenshot.key());
        Settings::shared().setKeyboardShortcutControlSessionData(session.encode());
        Settings::shared().setKeyboardShortcutHomeScreenshotData(screenshot.encode());
        SettingsView view(host.environment);
        view.show();
        Settings::shared().remoteDidLoad().set(true);
        view.editButton()->click();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        int fontPixels = 0;
        for (auto slot : {Slot::sessionShortCut, Slot::screenshotShortCut}) {
            auto* frame = view.shortcutField(slot)->parentWidget();
            int clearLeft = view.clearButton(slot)->geometry().left();
            auto labels = frame->findChild<QWidget*>("chips")->findChildren<QLabel*>();
            ASSERT_FALSE(labels.empty());
            fontPixels = fontPixels ? fontPixels : labels.front()->font().pixelSize();
            for (auto* label : labels) {
                SCOPED_TRACE(label->text().toStdString());
                QRect inFrame(label->mapTo(frame, QPoint(0, 0)), label->size());
                EXPECT_LT(inFrame.right(), clearLeft);
                EXPECT_GE(inFrame.left(), 0);
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
                EXPECT_EQ(label->font().pixelSize(), fontPixels) << "both fields at one size";
            }
        }
    }
}

// While a shortcut field has focus the app's own shortcuts stay quiet and
// the press is recorded; elsewhere the same press triggers the shortcut.
TEST_F(SettingsViewTest, AFocusedFieldKeepsTheAppsShortcutsFromFiring) {
    ActiveWindow screen(host);
    auto* view = screen.view;
    auto* other = screen.other;
    int fired = 0;
    QShortcut shortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J), &screen.window);
    QObject::connect(&shortcut, &QShortcut::activated, [&] { ++fired; });
    ASSERT_TRUE(screen.active());

    other->setFocus();
    QTest::keyClick(other, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(fired, 1);

    QTest::mouseClick(view->editButton(), Qt::LeftButton);
    EXPECT_EQ(view->focus(), Slot::sessionShortCut);
    QTest::keyClick(view->shortcutField(Slot::sessionShortCut), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(fired, 1);
    dispatch.drain();
    EXPECT_EQ(Settings::shared().storedControlSessionShortcut(),
              KeyboardShorts::action("j", EventModifiers::option | EventModifiers::command));
    // Nothing can be typed or pasted into the field.
    EXPECT_EQ(view->shortcutField(Slot::sessionShortCut)->placeholder(), "");
}

// A focused field shows that it listens: with no shortcut it says so; a
// note about a refused press lasts until focus leaves the field.
TEST_F(SettingsViewTest, AFocusedFieldShowsThatItListens) {
    ActiveWindow screen(host);
    auto* view = screen.view;
    auto* other = screen.other;
    ASSERT_TRUE(screen.active());
    auto* session = view->shortcutField(Slot::sessionShortCut);
    auto* screenshot = view->shortcutField(Slot::screenshotShortCut);

    QTest::mouseClick(view->editButton(), Qt::LeftButton);
    ASSERT_EQ(view->focus(), Slot::sessionShortCut);
    EXPECT_EQ(session->hint(), "") << "its chips show the shortcut it has";
    QTest::mouseClick(view->clearButton(Slot::screenshotShortCut), Qt::LeftButton);
    ASSERT_EQ(view->focus(), Slot::screenshotShortCut);
    EXPECT_EQ(screenshot->hint(), "Listening");
    QTest::keyClick(screenshot, Qt::Key_K);
    EXPECT_EQ(screenshot->hint(), "Add a modifier");
    other->setFocus();
    EXPECT_EQ(screenshot->hint(), "");
    EXPECT_EQ(screenshot->placeholder(), "Press a shortcut");
}

TEST_F(SettingsViewTest, ClearShowsThePlaceholderAndStoresNotSet) {
    Settings::shared().remoteDidLoad().set(true);
    SettingsView view(host.environment);
    view.show();
    QTest::mouseClick(view.editButton(), Qt::LeftButton);
    QTest::mouseClick(view.clearButton(Slot::screenshotShortCut), Qt::LeftButton);
    EXPECT_TRUE(chips(view, Slot::screenshotShortCut).empty());
    EXPECT_EQ(view.shortcutField(Slot::screenshotShortCut)->placeholder(), "Press a shortcut");
    EXPECT_EQ(view.focus(), Slot::screenshotShortCut);
    dispatch.drain();
    auto stored = Settings::shared().storedHomeScreenshotShortcut();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isNotSet());
    // Coming back shows the clear, not the default.
    SettingsView again(host.environment);
    again.show();
    EXPECT_TRUE(chips(again, Slot::screenshotShortCut).empty());
    EXPECT_EQ(again.slotState(Slot::screenshotShortCut).placeholder, "Press a shortcut");
}

TEST_F(SettingsViewTest, EditPostsTheNewStateEachTime) {
    Settings::shared().remoteDidLoad().set(true);
    SettingsView view(host.environment);
    view.show();
    std::vector<bool> posted;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "edit.toggle", [&](const platform::Notification& note) { posted.push_back(std::any_cast<bool>(note.object)); });
    auto* rows = view.findChild<QWidget*>("shortcutRows");
    EXPECT_FALSE(rows->isVisible());
    QTest::mouseClick(view.editButton(), Qt::LeftButton);
    EXPECT_TRUE(rows->isVisible());
    QTest::mouseClick(view.editButton(), Qt::LeftButton);
    EXPECT_FALSE(rows->isVisible());
    EXPECT_EQ(posted, (std::vector<bool>{true, false}));
}

TEST_F(SettingsViewTest, ClosingTheShortcutRowsByPointerLeavesNoControlFocused) {
    ActiveWindow screen(host);
    ASSERT_TRUE(screen.active());
    QTest::mouseClick(screen.view->editButton(), Qt::LeftButton);
    ASSERT_TRUE(screen.view->shortcutRowsOpen());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    ASSERT_TRUE(qobject_cast<DisableCopyPasteTextField*>(QApplication::focusWidget()));
    QTest::mouseClick(screen.view->editButton(), Qt::LeftButton);
    ASSERT_FALSE(screen.view->shortcutRowsOpen());
    // The focus went to no control: Return and Space press nothing.
    EXPECT_EQ(QApplication::focusWidget(), &screen.window);
}

TEST_F(SettingsViewTest, SwitchesWriteTheirSetting) {
    Settings::shared().remoteDidLoad().set(true);
    SettingsView view(host.environment);
    view.show();
    auto* zoom = view.toggle(SettingItem::applyZoom);
    ASSERT_TRUE(zoom);
    EXPECT_FALSE(zoom->isChecked());
    QTest::mouseClick(zoom, Qt::LeftButton, {}, zoom->trackRect().center());
    EXPECT_TRUE(Settings::shared().autoZoom());
    EXPECT_EQ(view.toggle(SettingItem::shortcuts), nullptr);
}

TEST_F(SettingsViewTest, BackGoesHomeOnlyWithAProfile) {
    host.environment.navigation->onSettings();
    dispatch.drain();
    SettingsView view(host.environment);
    auto reportsBefore = recording.reporter().reports().size();
    QTest::mouseClick(view.backButton(), Qt::LeftButton);
    dispatch.drain();
    ASSERT_EQ(recording.reporter().reports().size(), reportsBefore + 1);
    EXPECT_EQ(recording.reporter().reports().back().extras["file"], "Settings/SettingsView");
    EXPECT_TRUE(host.route().is<MenuRoutes::Settings>());

    defaults.defaults().set("user.Profile", testing_support::profileBytes("Ada"));
    QTest::mouseClick(view.backButton(), Qt::LeftButton);
    dispatch.drain();
    EXPECT_EQ(host.homeName(), "Ada");
}

TEST_F(SettingsViewTest, LogoutRemovesTheProfileInALaterTurnAndGoesToSignIn) {
    defaults.defaults().set("user.Profile", testing_support::profileBytes());
    defaults.defaults().set(Settings::Key::autoZoom, true);
    host.environment.navigation->onSettings();
    dispatch.drain();
    SettingsView view(host.environment);
    QTest::mouseClick(view.logoutButton(), Qt::LeftButton);
    EXPECT_TRUE(defaults.defaults().data("user.Profile"));
    dispatch.drain();
    EXPECT_FALSE(defaults.defaults().data("user.Profile"));
    EXPECT_TRUE(host.route().is<MenuRoutes::Auth>());
    EXPECT_TRUE(Settings::shared().autoZoom());
}

// One shortcut, one action: a chord the other field shows (recorded there or
// its default) is refused with a hint, whatever the letter's case, and
// nothing is stored; another chord is taken.
TEST_F(SettingsViewTest, AShortcutTheOtherActionHasIsRefused) {
    const quint32 control = 0x4, shift = 0x1;
    const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    SettingsView view(host.environment);
    view.show();
    auto* session = view.shortcutField(Slot::sessionShortCut);
    auto* screenshot = view.shortcutField(Slot::screenshotShortCut);
    ASSERT_TRUE(press(session, Qt::Key_A, ctrlShift, control | shift));
    dispatch.drain();
    const auto recorded = Settings::shared().storedControlSessionShortcut();
    ASSERT_TRUE(recorded);

    struct Case {
        const char* name;
        QWidget* field;
        int key;
        QString text;
    };
    for (const auto& c : {Case{"the other field's chord", screenshot, Qt::Key_A, {}},
                          Case{"the same chord in upper case", screenshot, Qt::Key_A, "A"},
                          Case{"the other field's default", session, Qt::Key_9, {}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(press(c.field, c.key, ctrlShift, control | shift, c.text));
        dispatch.drain();
        EXPECT_EQ(static_cast<DisableCopyPasteTextField*>(c.field)->hint(), "Already in use");
    }
    EXPECT_EQ(Settings::shared().storedControlSessionShortcut(), recorded);
    EXPECT_FALSE(Settings::shared().storedHomeScreenshotShortcut());

    EXPECT_TRUE(press(screenshot, Qt::Key_B, ctrlShift, control | shift));
    dispatch.drain();
    EXPECT_TRUE(Settings::shared().storedHomeScreenshotShortcut());
    EXPECT_EQ(screenshot->hint(), "");
}

// "Log out" sits where the home screen's settings button was: the second
// click of a double-click on that button, however slow, must not sign out. A
// mouse press that begins within a second of the screen appearing is never
// taken (its release neither, also when it comes later); a later click, or
// the keyboard at any time, signs out. Showing the screen again starts the
// second afresh.
TEST_F(SettingsViewTest, LogoutTakesOnlyAPressMeantForIt) {
    using std::chrono::milliseconds;
    using testing_support::mousePress;
    using testing_support::mouseRelease;
    using testing_support::sendMouse;
    ASSERT_GE(SettingsView::logoutPressDelay(), milliseconds(1000));
    const milliseconds second = SettingsView::logoutPressDelay();
    struct Case {
        const char* name;
        milliseconds pressAt;  // after the screen appeared
        milliseconds releaseAt;
        bool doubleClick;  // the press comes as the second of a double-click
        bool key;          // Space on the focused button instead of the mouse
        bool signsOut;
    };
    const Case cases[] = {
        {"double-click, second press at 450 ms", milliseconds(450), milliseconds(520), true, false, false},
        {"double-click, second press at 700 ms", milliseconds(700), milliseconds(780), true, false, false},
        {"a press held past the second", second - milliseconds(100), second + milliseconds(100), false, false, false},
        {"a click once the second has passed", second, second + milliseconds(80), false, false, true},
        {"Space at once", milliseconds(0), milliseconds(0), false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.defaults().set("user.Profile", testing_support::profileBytes());
        host.environment.navigation->onSettings();
        dispatch.drain();
        SettingsView view(host.environment);
        view.show();
        QPushButton* logout = view.logoutButton();
        const QPointF at = QRectF(logout->rect()).center();
        dispatch.main().advance(c.pressAt);
        if (c.key) {
            logout->setFocus();
            QTest::keyClick(logout, Qt::Key_Space);
        } else {
            mousePress(logout, at);
            if (c.doubleClick) {
                sendMouse(logout, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
            }
            dispatch.main().advance(c.releaseAt - c.pressAt);
            mouseRelease(logout, at);
        }
        dispatch.drain();
        EXPECT_EQ(!defaults.defaults().data("user.Profile"), c.signsOut);
        EXPECT_EQ(host.route().is<MenuRoutes::Auth>(), c.signsOut);
    }

    // Shown again (the popover reopened): the second starts again.
    defaults.defaults().set("user.Profile", testing_support::profileBytes());
    SettingsView view(host.environment);
    view.show();
    dispatch.main().advance(second);
    view.hide();
    view.show();
    QTest::mouseClick(view.logoutButton(), Qt::LeftButton);
    dispatch.drain();
    EXPECT_TRUE(defaults.defaults().data("user.Profile"));
    dispatch.main().advance(second);
    QTest::mouseClick(view.logoutButton(), Qt::LeftButton);
    dispatch.drain();
    EXPECT_FALSE(defaults.defaults().data("user.Profile"));
}

// On a busy machine the second press of a slow double-click on the home
// screen's settings button can wait in the queue until the screen has shown
// for longer than the delay. A press is judged by the time the window system
// stamped on it, against that clock's time when the screen appeared; the
// keyboard is never held back.
TEST_F(SettingsViewTest, LogoutJudgesAPressByTheTimeItWasMade) {
    ScopedInputClock input;
    const auto delay = static_cast<platform::InputClock::Time>(SettingsView::logoutPressDelay().count());
    struct Case {
        const char* name;
        platform::InputClock::Time shownAt;  // the input clock when the screen appeared
        platform::InputClock::Time madeAt;   // the press's own time, after that
        bool key;                            // Space on the focused button instead
        bool signsOut;
    };
    const platform::InputClock::Time nearWrap = 0xFFFFFF00u;
    const Case cases[] = {
        {"made 300 ms after the screen appeared", 5000, 300, false, false},
        {"made just before the delay ended", 5000, delay - 1, false, false},
        {"made as the delay ended", 5000, delay, false, true},
        {"made early, across the clock's wrap", nearWrap, 300, false, false},
        {"made late, across the clock's wrap", nearWrap, delay + 10, false, true},
        {"Space at once", 5000, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.defaults().set("user.Profile", testing_support::profileBytes());
        host.environment.navigation->onSettings();
        dispatch.drain();
        input.clock->set(c.shownAt);
        SettingsView view(host.environment);
        view.show();
        QPushButton* logout = view.logoutButton();
        // Handled long after the delay, whenever it was made.
        dispatch.main().advance(SettingsView::logoutPressDelay() * 2);
        input.clock->set(c.shownAt + 2 * delay);
        if (c.key) {
            logout->setFocus();
            QTest::keyClick(logout, Qt::Key_Space);
        } else {
            const QPointF at = QRectF(logout->rect()).center();
            const platform::InputClock::Time madeAt = c.shownAt + c.madeAt;
            testing_support::sendMouse(logout, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, madeAt);
            testing_support::sendMouse(logout, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton,
                                       madeAt + 80u);
        }
        dispatch.drain();
        EXPECT_EQ(!defaults.defaults().data("user.Profile"), c.signsOut);
        EXPECT_EQ(host.route().is<MenuRoutes::Auth>(), c.signsOut);
    }
}
