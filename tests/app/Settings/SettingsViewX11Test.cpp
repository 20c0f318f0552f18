#include "Settings/DisableCopyPasteTextField.h"
#include "Settings/SettingsView.h"
#include "Shared/Settings.h"
#include "support/ScreenTestEnvironment.h"
#include "support/TestEnvironment.h"
#include "support/WidgetTestIncludes.h"

#include "platform/Events/PanelInputFilter.h"
#include "platform/Events/X11EventMonitor.h"

#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

using platform::EventModifiers;
using testing_support::pumpUntil;
using Slot = SettingsView::FocusField;

namespace {

void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
}

// Notes the keys of the presses that reach a widget (a press the field does
// not use travels on to its parent).
class KeyPressLog : public QObject {
public:
    std::vector<int> keys;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            keys.push_back(static_cast<QKeyEvent*>(event)->key());
        }
        return false;
    }
};

} // namespace

// Real key presses from the X server: the field records the unshifted key
// with the Linux modifiers, and a press made with Caps Lock on is refused.
// The monitors are layered as the application layers them.
TEST(SettingsViewX11Test, RecordsRealKeyPressesThroughTheKeyboardMap) {
    testing_support::ScopedDefaults defaults;
    testing_support::ScopedRecordingReporter recording;
    auto sameSpace = [](platform::Point root) { return root; };
    auto monitor = std::make_shared<platform::X11EventMonitor>(sameSpace);
    ASSERT_TRUE(monitor->isConnected());
    auto previous = platform::EventMonitor::install(std::make_shared<platform::PanelInputFilter>(monitor, sameSpace));
    {
        testing_support::ScreenTestEnvironment host;
        SettingsView view(host.environment);
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        // The load has no profile to load for: it fails; show the cards by hand,
        // once it has. Its failure is the screen's own report, the last thing
        // the load does after marking the settings not loaded; the host's
        // navigation already reported the missing profile when it was made, so
        // any report would not do: a load still under way would hide the cards,
        // and the field's focus with them, after they were shown.
        ASSERT_TRUE(pumpUntil([&] {
            auto reports = recording.reporter().reports();
            return std::any_of(reports.begin(), reports.end(), [](const auto& report) {
                return report.extras.value("file", std::string()).ends_with("Settings/SettingsView");
            });
        }));
        Settings::shared().remoteDidLoad().set(true);
        QTest::mouseClick(view.editButton(), Qt::LeftButton);
        ASSERT_EQ(view.focus(), Slot::sessionShortCut);

        xdotool({"key", "ctrl+shift+8"});
        ASSERT_TRUE(pumpUntil([&] { return Settings::shared().storedControlSessionShortcut().has_value(); }));
        EXPECT_EQ(*Settings::shared().storedControlSessionShortcut(),
                  KeyboardShorts::action("8", EventModifiers::shift | EventModifiers::command));

        KeyPressLog passedOn;
        view.installEventFilter(&passedOn);
        xdotool({"key", "Caps_Lock"});
        xdotool({"key", "ctrl+alt+k"});
        xdotool({"key", "Caps_Lock"});
        xdotool({"key", "alt+super+j"});
        const auto superAltJ = KeyboardShorts::action("j", EventModifiers::control | EventModifiers::option);
        ASSERT_TRUE(pumpUntil([&] { return *Settings::shared().storedControlSessionShortcut() == superAltJ; }));
        // The press made with Caps Lock on was not used: it travelled on to
        // the screen, while the recorded ones did not.
        EXPECT_NE(std::find(passedOn.keys.begin(), passedOn.keys.end(), Qt::Key_K), passedOn.keys.end());
        EXPECT_EQ(std::find(passedOn.keys.begin(), passedOn.keys.end(), Qt::Key_J), passedOn.keys.end());
        view.removeEventFilter(&passedOn);
        Settings::shared().remoteDidLoad().set(false);
    }
    platform::EventMonitor::install(previous);
}
