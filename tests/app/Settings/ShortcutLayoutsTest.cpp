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

// A shortcut recorded in the settings field by pressing keys is the one the
// global monitors then report for the same keys, on any layout and whatever
// the Shift level types: the field is handed the press as Qt makes it (its
// key and text from the Shift level: Key_Asterisk "*" for Ctrl+Shift+8 on a
// US layout), yet stores the key's unshifted text, which is what the home
// screen's and the recording's checks compare. The keyboards are built from
// the system's layout descriptions, no server asked.
TEST(ShortcutLayoutsTest, AShortcutRecordedByPressingKeysMatchesThoseKeys) {
    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedDefaults defaults;
    testing_support::ScopedRecordingReporter recording;
    testing_support::ScopedHttpTransport http;
    testing_support::ScreenTestEnvironment host;
    auto monitor = std::make_shared<platform::FakeEventMonitor>();
    auto previous = platform::EventMonitor::install(monitor);

    // Evdev key codes of the keys pressed.
    constexpr quint32 ae01 = 10, ae03 = 12, ae08 = 17, ae09 = 18, ac01 = 38;
    // X11 core states.
    constexpr quint32 shift = 0x1, control = 0x4, alt = 0x8;
    struct Case {
        const char* name;
        const char* layout;
        quint32 keyCode;
        quint32 state;
        int qtKey;  // what Qt makes of the press
        QString qtText;
        quint32 qtKeySym;
        KeyboardShorts stored;
    };
    const auto ctrlShift = EventModifiers::command | EventModifiers::shift;
    const Case cases[] = {
        {"US Ctrl+Shift+8", "us", ae08, control | shift, Qt::Key_Asterisk, "*", 0x2a,
         KeyboardShorts::action("8", ctrlShift)},
        {"US Ctrl+Shift+A", "us", ac01, control | shift, Qt::Key_A, "A", 0x41, KeyboardShorts::action("a", ctrlShift)},
        // The digits are the Shift level of a French keyboard's top row.
        {"French Ctrl+Shift+8", "fr", ae08, control | shift, Qt::Key_8, "8", 0x38,
         KeyboardShorts::action("_", ctrlShift)},
        {"French Ctrl+Alt+&", "fr", ae01, control | alt, Qt::Key_Ampersand, "&", 0x26,
         KeyboardShorts::action("&", EventModifiers::command | EventModifiers::option)},
        {"German Ctrl+Shift+3", "de", ae03, control | shift, Qt::Key_section, QString(QChar(0xa7)), 0xa7,
         KeyboardShorts::action("3", ctrlShift)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<const platform::XkbKeyboard> keyboard = platform::XkbKeyboard::fromLayout(c.layout);
        ASSERT_TRUE(keyboard) << "no keyboard description for " << c.layout;
        monitor->useKeyboard(keyboard);
        defaults.defaults().remove(Settings::Key::controlSessionShortcut);
        Settings::shared().remoteDidLoad().set(true);
        SettingsView view(host.environment);
        view.show();

        QKeyEvent press(QEvent::KeyPress, c.qtKey, Qt::ControlModifier | Qt::ShiftModifier, c.keyCode, c.qtKeySym,
                        c.state, c.qtText);
        QApplication::sendEvent(view.shortcutField(Slot::sessionShortCut), &press);
        dispatch.drain();
        auto stored = Settings::shared().storedControlSessionShortcut();
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, c.stored);
        EXPECT_EQ(view.slotState(Slot::sessionShortCut).key, c.stored.key());

        // The same keys pressed while another application is active.
        EXPECT_TRUE(stored->matches(keyboard->keyDown(c.keyCode, c.state)));
        EXPECT_FALSE(stored->matches(keyboard->keyDown(ae09, c.state)));
        Settings::shared().remoteDidLoad().set(false);
    }
    platform::EventMonitor::install(previous);
}
