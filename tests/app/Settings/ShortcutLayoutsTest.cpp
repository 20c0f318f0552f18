#include "Settings/DisableCopyPasteTextField.h"
#include "Settings/SettingsView.h"
#include "Shared/Settings.h"
#include "support/ScopedHttpTransport.h"
#include "support/ScreenTestEnvironment.h"
#include "support/TestEnvironment.h"
#include "support/WidgetTestIncludes.h"

#include "platform/Events/FakeEventMonitor.h"
#include "platform/Events/XkbKeyboard.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

using platform::EventModifiers;
using Slot = SettingsView::FocusField;

namespace {

// Evdev key codes of the keys pressed.
constexpr quint32 ae01 = 10, ae03 = 12, ae08 = 17, ad02 = 25, ac01 = 38, ab08 = 59, lsgt = 94;
// X11 core states.
constexpr quint32 shift = 0x1, control = 0x4, alt = 0x8;
const auto ctrlShift = EventModifiers::command | EventModifiers::shift;

// Keyboards built from the system's layout descriptions, no server asked,
// read by the process's monitors as the live keyboard map is.
class ShortcutLayoutsTest : public ::testing::Test {
protected:
    ShortcutLayoutsTest() : previous_(platform::EventMonitor::install(monitor_)) {}
    ~ShortcutLayoutsTest() override {
        Settings::shared().remoteDidLoad().set(false);
        platform::EventMonitor::install(previous_);
    }

    std::shared_ptr<const platform::XkbKeyboard> useLayout(const char* layout, const char* variant = "") {
        std::shared_ptr<const platform::XkbKeyboard> keyboard = platform::XkbKeyboard::fromLayout(layout, variant);
        monitor_->useKeyboard(keyboard);
        return keyboard;
    }

    // A press in the field, as Qt makes it from the X server's event: Qt's
    // own key and text come from the Shift level, the native state and key
    // code are the server's.
    static bool press(SettingsView& view, Slot slot, quint32 keyCode, quint32 state, int qtKey = Qt::Key_unknown,
                      const QString& qtText = {}, quint32 qtKeySym = 0) {
        QKeyEvent event(QEvent::KeyPress, qtKey, Qt::ControlModifier | Qt::ShiftModifier, keyCode, qtKeySym, state,
                        qtText);
        QApplication::sendEvent(view.shortcutField(slot), &event);
        return event.isAccepted();
    }

    // Every key whose press in the state is the shortcut.
    static std::vector<quint32> firingKeys(const platform::XkbKeyboard& keyboard, const KeyboardShorts& shortcut,
                                           quint32 state) {
        std::vector<quint32> keys;
        for (quint32 keyCode = 8; keyCode < 256; ++keyCode) {
            if (shortcut.matches(keyboard.keyDown(keyCode, state))) {
                keys.push_back(keyCode);
            }
        }
        return keys;
    }

    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedDefaults defaults;
    testing_support::ScopedRecordingReporter recording;
    testing_support::ScopedHttpTransport http;
    testing_support::ScreenTestEnvironment host;

private:
    std::shared_ptr<platform::FakeEventMonitor> monitor_ = std::make_shared<platform::FakeEventMonitor>();
    std::shared_ptr<platform::EventMonitor> previous_;
};

} // namespace

// A shortcut recorded in the settings field by pressing keys fires on those
// keys and no others, on any layout and whatever the Shift level types: the
// field is handed the press as Qt makes it (Key_Asterisk "*" for Ctrl+Shift+8
// on a US layout), yet stores the key's unshifted text, which is what the
// home screen's and the recording's checks compare. The ISO key beside the
// left Shift types "<", which is also the Shift level of the comma key: each
// fires only its own shortcut.
TEST_F(ShortcutLayoutsTest, AShortcutRecordedByPressingKeysFiresOnlyOnThoseKeys) {
    struct Case {
        const char* name;
        const char* layout;
        const char* variant;
        quint32 keyCode;
        quint32 state;
        int qtKey;  // what Qt makes of the press
        QString qtText;
        quint32 qtKeySym;
        KeyboardShorts stored;
    };
    const Case cases[] = {
        {"US Ctrl+Shift+8", "us", "", ae08, control | shift, Qt::Key_Asterisk, "*", 0x2a,
         KeyboardShorts::action("8", ctrlShift)},
        {"US Ctrl+Shift+A", "us", "", ac01, control | shift, Qt::Key_A, "A", 0x41,
         KeyboardShorts::action("a", ctrlShift)},
        // The digits are the Shift level of a French keyboard's top row.
        {"French Ctrl+Shift+8", "fr", "", ae08, control | shift, Qt::Key_8, "8", 0x38,
         KeyboardShorts::action("_", ctrlShift)},
        {"French Ctrl+Alt+&", "fr", "", ae01, control | alt, Qt::Key_Ampersand, "&", 0x26,
         KeyboardShorts::action("&", EventModifiers::command | EventModifiers::option)},
        {"German Ctrl+Shift+3", "de", "", ae03, control | shift, Qt::Key_section, QString(QChar(0xa7)), 0xa7,
         KeyboardShorts::action("3", ctrlShift)},
        {"US Ctrl+Shift on the ISO key", "us", "", lsgt, control | shift, Qt::Key_Greater, ">", 0x3e,
         KeyboardShorts::action("<", ctrlShift)},
        {"US Ctrl+Shift+,", "us", "", ab08, control | shift, Qt::Key_Less, "<", 0x3c,
         KeyboardShorts::action(",", ctrlShift)},
        {"Polish Ctrl+Shift on the ISO key", "pl", "", lsgt, control | shift, Qt::Key_Greater, ">", 0x3e,
         KeyboardShorts::action("<", ctrlShift)},
        {"Japanese Ctrl+Shift on the ISO key", "jp", "", lsgt, control | shift, Qt::Key_Greater, ">", 0x3e,
         KeyboardShorts::action("<", ctrlShift)},
        {"Dvorak Ctrl+Shift on the ISO key", "us", "dvorak", lsgt, control | shift, Qt::Key_Greater, ">", 0x3e,
         KeyboardShorts::action("<", ctrlShift)},
        {"Dvorak Ctrl+Shift+,", "us", "dvorak", ad02, control | shift, Qt::Key_Less, "<", 0x3c,
         KeyboardShorts::action(",", ctrlShift)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto keyboard = useLayout(c.layout, c.variant);
        ASSERT_TRUE(keyboard) << "no keyboard description for " << c.layout;
        defaults.defaults().remove(Settings::Key::controlSessionShortcut);
        Settings::shared().remoteDidLoad().set(true);
        SettingsView view(host.environment);
        view.show();

        EXPECT_TRUE(press(view, Slot::sessionShortCut, c.keyCode, c.state, c.qtKey, c.qtText, c.qtKeySym));
        dispatch.drain();
        auto stored = Settings::shared().storedControlSessionShortcut();
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, c.stored);
        EXPECT_EQ(view.slotState(Slot::sessionShortCut).key, c.stored.key());

        // The same keys pressed while another application is active, and
        // every other key with the same modifiers.
        EXPECT_EQ(firingKeys(*keyboard, *stored, c.state), std::vector<quint32>{c.keyCode});
    }
}

// An earlier build stored the text a Shift chord types ("*" for Ctrl+Shift+8
// on a US layout), and the default "8" is typed by Shift on a French
// keyboard: such a text fires on the chord that types it, and on no other.
TEST_F(ShortcutLayoutsTest, ATextOnlyShiftTypesFiresOnTheChordThatTypesIt) {
    struct Case {
        const char* name;
        const char* layout;
        KeyboardShorts stored;
        quint32 keyCode;
    };
    const Case cases[] = {
        {"US *", "us", KeyboardShorts::action("*", ctrlShift), ae08},
        {"US A", "us", KeyboardShorts::action("A", ctrlShift), ac01},
        {"French default 8", "fr", Settings::defaultControlSessionShortcut(), ae08},
        {"German §", "de", KeyboardShorts::action("\u00a7", ctrlShift), ae03},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto keyboard = useLayout(c.layout);
        ASSERT_TRUE(keyboard);
        EXPECT_EQ(firingKeys(*keyboard, c.stored, control | shift), std::vector<quint32>{c.keyCode});
    }
}

// One chord, one action: a chord the other shortcut fires on is refused,
// whether that one was stored as the text Shift types or is the default;
// the ISO key and the comma key are two chords.
TEST_F(ShortcutLayoutsTest, AChordTheOtherShortcutFiresOnIsRefused) {
    struct Case {
        const char* name;
        const char* layout;
        std::optional<KeyboardShorts> session;  // nothing: the default
        quint32 keyCode;                        // pressed with Ctrl+Shift in the screenshot field
        std::optional<KeyboardShorts> taken;    // nothing: refused
    };
    const Case cases[] = {
        {"US * and Ctrl+Shift+8", "us", KeyboardShorts::action("*", ctrlShift), ae08, std::nullopt},
        {"US A and Ctrl+Shift+A", "us", KeyboardShorts::action("A", ctrlShift), ac01, std::nullopt},
        {"French default and Ctrl+Shift+8", "fr", std::nullopt, ae08, std::nullopt},
        {"French _ and Ctrl+Shift+8", "fr", KeyboardShorts::action("_", ctrlShift), ae08, std::nullopt},
        {"German § and Ctrl+Shift+3", "de", KeyboardShorts::action("\u00a7", ctrlShift), ae03, std::nullopt},
        {"US ISO key and Ctrl+Shift+,", "us", KeyboardShorts::action("<", ctrlShift), ab08,
         KeyboardShorts::action(",", ctrlShift)},
        {"US , and Ctrl+Shift on the ISO key", "us", KeyboardShorts::action(",", ctrlShift), lsgt,
         KeyboardShorts::action("<", ctrlShift)},
        {"US default and Ctrl+Shift+8 on the keypad", "us", std::nullopt, 80,
         KeyboardShorts::action("8", ctrlShift | EventModifiers::numericPad)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(useLayout(c.layout));
        defaults.defaults().remove(Settings::Key::controlSessionShortcut);
        defaults.defaults().remove(Settings::Key::homeScreenshotShortcut);
        if (c.session) {
            Settings::shared().setKeyboardShortcutControlSessionData(c.session->encode());
        }
        Settings::shared().remoteDidLoad().set(true);
        SettingsView view(host.environment);
        view.show();

        EXPECT_EQ(press(view, Slot::screenshotShortCut, c.keyCode, control | shift), c.taken.has_value());
        dispatch.drain();
        EXPECT_EQ(Settings::shared().storedHomeScreenshotShortcut(), c.taken);
        EXPECT_EQ(view.shortcutField(Slot::screenshotShortCut)->hint().isEmpty(), c.taken.has_value());
    }
}
