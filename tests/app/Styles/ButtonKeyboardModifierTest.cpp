// The keyboard on the app's controls, on the offscreen platform: every kind
// of clickable control takes the focus from Tab with a visible mark, Return,
// Enter and Space press it, and the screens the accessibility test cannot
// show as they are (permissions still to grant, settings still loading, the
// app's dialog) go round all their controls.
#include "Menu/Home/HomeView.h"
#include "Menu/Home/HomeViewModel.h"
#include "Permission/PermissionView.h"
#include "Settings/SettingsView.h"
#include "Shared/Settings.h"
#include "Styles/AppDialog.h"
#include "Styles/ButtonKeyboardModifier.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/CustomToggleStyle.h"
#include "Styles/RowButtons.h"
#include "Styles/SourceOptionButton.h"
#include "support/ShellEnvironment.h"
#include "support/WidgetTestIncludes.h"

#include "platform/Bundle/Bundle.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The key as the window system hands it to the window: to its focus widget.
void press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window.windowHandle(), key, modifiers);
}

std::string nameOf(QWidget* widget) {
    if (!widget) {
        return "(nothing)";
    }
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name).toStdString() : std::string();
}

// The names Tab (or Shift+Tab) visits, from the focus widget round to it.
std::vector<std::string> cycle(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* first = QApplication::focusWidget();
    std::vector<std::string> names{nameOf(first)};
    for (int step = 0; step < 40; ++step) {
        press(window, key, modifiers);
        if (QApplication::focusWidget() == first) {
            break;
        }
        names.push_back(nameOf(QApplication::focusWidget()));
    }
    return names;
}

bool activate(QWidget& window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

} // namespace

// Each kind of control: Tab reaches it and marks it (the control looks
// different), Return, Enter and Space press it once per press, not with a
// modifier held nor on a key's repeat; a focus the program gives it shows no
// mark until a key is pressed, and a press of the pointer hides the mark.
TEST(ButtonKeyboardModifierTest, EveryKindOfControlIsReachedMarkedAndPressedByKeys) {
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    using Style = CustomButtonStyle;
    struct Kind {
        const char* name;
        std::function<QAbstractButton*()> make;
    };
    const std::vector<Kind> kinds = {
        {"styled button",
         [] {
             return new StyledButton({Style::ButtonSize::medium, Style::ButtonStyleType::special(),
                                      ShapeType::rectangle(8)},
                                     "Share");
         }},
        {"switch", [] { return new CustomToggle({Qt::blue, Qt::gray, Qt::white}); }},
        {"source choice", [] { return new SourceOptionButton("display", "Full screen", nullptr); }},
        {"record row", [] { return new RecordButton(nullptr); }},
        {"screenshot row", [] { return new ScreenshotRowButton(nullptr); }},
        {"plain push button",
         [] {
             auto* button = new QPushButton("Log out");
             button->setFlat(true);
             button->setStyleSheet("QPushButton { background: transparent; border: none; padding: 2px; }");
             ButtonKeyboardModifier::apply(button);
             return button;
         }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QLineEdit;
        layout->addWidget(field);
        QAbstractButton* button = kind.make();
        button->setMinimumSize(60, 24);
        layout->addWidget(button);
        ASSERT_TRUE(activate(window));
        field->setFocus();
        const QImage unfocused = button->grab().toImage();
        QSignalSpy clicks(button, &QAbstractButton::clicked);

        press(window, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), button);
        EXPECT_TRUE(ButtonKeyboardModifier::showsFocusMark(button));
        EXPECT_NE(button->grab().toImage(), unfocused) << "no visible mark";
        // The mark is the only sign of the focus: without it the control
        // looks as it does unfocused (no fill or outline of the style's).
        auto* mark = button->findChild<QWidget*>("focus.mark", Qt::FindDirectChildrenOnly);
        ASSERT_NE(mark, nullptr);
        mark->hide();
        EXPECT_EQ(button->grab().toImage(), unfocused) << "a focus look besides the mark";
        mark->show();

        press(window, Qt::Key_Return);
        press(window, Qt::Key_Enter, Qt::KeypadModifier);
        press(window, Qt::Key_Space);
        EXPECT_EQ(clicks.count(), 3);
        press(window, Qt::Key_Return, Qt::ControlModifier);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString("\r"), true);
        QApplication::sendEvent(button, &repeat);
        EXPECT_EQ(clicks.count(), 3) << "a modifier or a repeat pressed it";
        if (button->isCheckable()) {
            EXPECT_TRUE(button->isChecked()) << "three presses flip it three times";
        }

        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
        EXPECT_FALSE(ButtonKeyboardModifier::showsFocusMark(button)) << "the pointer's press keeps the mark";
        EXPECT_EQ(QApplication::focusWidget(), button) << "the click left the focus where it was";

        press(window, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), field) << "a click took the focus";
        button->setFocus(Qt::OtherFocusReason);
        EXPECT_FALSE(ButtonKeyboardModifier::showsFocusMark(button)) << "a focus the program gave shows a mark";
        press(window, Qt::Key_Shift);
        EXPECT_TRUE(ButtonKeyboardModifier::showsFocusMark(button)) << "a key pressed on it shows no mark";
    }
}

namespace {

// The screens the accessibility test shows as they are once everything is
// granted and loaded, as they are before that, and the app's dialog, whose
// default button holds the focus, marked, as it shows.
void expectScreensBeforeGrantsAndLoadsAndTheDialogGoRoundEveryControl() {
    testing_support::ShellEnvironment shell(false);
    shell.grantPermissions(false);
    Settings::shared().remoteDidLoad().set(false);
    struct Screen {
        const char* name;
        std::function<QWidget*()> make;
        std::vector<std::string> order;
        // The control that holds the focus, marked, as the screen shows.
        const char* marked = nullptr;
    };
    const std::vector<Screen> screens = {
        {"permissions still to grant", [&] { return new PermissionView(shell.environment); }, {"Grant", "Grant"}},
        {"settings still loading", [&] { return new SettingsView(shell.environment); }, {"Back", "Log out"}},
        {"the app's dialog",
         [] {
             auto* dialog = makeAppDialog(QMessageBox::Warning, "Your last demo is still being sent", "Quit now?",
                                          "quit.dialog");
             dialog->addButton("Quit anyway", QMessageBox::DestructiveRole);
             dialog->setDefaultButton(dialog->addButton("Keep sending", QMessageBox::RejectRole));
             return dialog;
         },
         {"Quit anyway", "Keep sending"},
         "Keep sending"},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        std::unique_ptr<QWidget> window(screen.make());
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        ASSERT_TRUE(activate(*window));
        // The settings' load stays on the pool: the screen is still loading.
        shell.dispatch.main().runUntilIdle();
        if (screen.marked) {
            EXPECT_EQ(nameOf(QApplication::focusWidget()), screen.marked);
            EXPECT_TRUE(ButtonKeyboardModifier::showsFocusMark(QApplication::focusWidget()));
        }
        for (int step = 0; step < 40 && nameOf(QApplication::focusWidget()) != screen.order.front(); ++step) {
            press(*window, Qt::Key_Tab);
        }
        EXPECT_EQ(cycle(*window, Qt::Key_Tab), screen.order);
        std::vector<std::string> backward{screen.order.front()};
        backward.insert(backward.end(), screen.order.rbegin(), screen.order.rend() - 1);
        EXPECT_EQ(cycle(*window, Qt::Key_Tab, Qt::ShiftModifier), backward);
        auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        ASSERT_TRUE(focused);
        QSignalSpy clicks(focused, &QAbstractButton::clicked);
        press(*window, Qt::Key_Return);
        EXPECT_EQ(clicks.count(), 1) << "Return does not press \"" << nameOf(focused) << "\"";
    }
}

} // namespace

TEST(ButtonKeyboardModifierTest, ScreensBeforeGrantsAndLoadsAndTheDialogGoRoundEveryControl) {
    expectScreensBeforeGrantsAndLoadsAndTheDialogGoRoundEveryControl();
}

// The same after a test on the shell's environment (quit confirmation,
// status bar controller, recording shell) in this process, one that began
// before anything had read the application's bundle: the screens still read
// the application's own texts.
TEST(ButtonKeyboardModifierTest, TheScreensGoRoundAfterAShellEnvironmentTestInTheSameProcess) {
    platform::Bundle::install(nullptr);
    { testing_support::ShellEnvironment earlierTest; }
    expectScreensBeforeGrantsAndLoadsAndTheDialogGoRoundEveryControl();
}

// The home screen's source choice by keys: Return chooses the focused one.
TEST(ButtonKeyboardModifierTest, ReturnAndSpaceChooseTheHomeScreensSource) {
    testing_support::ShellEnvironment shell(false);
    shell.storeProfile("Ada");
    shell.makeNavigation();
    shell.grantPermissions();
    HomeView home(shell.environment, std::make_shared<HomeViewModel>("Ada", 3.0));
    ASSERT_TRUE(activate(home));
    shell.dispatch.drain();
    auto* window = home.captureSourceButton(CaptureSourceSelection::window);
    auto* fullScreen = home.captureSourceButton(CaptureSourceSelection::fullScreen);
    for (int step = 0; step < 20 && QApplication::focusWidget() != window; ++step) {
        press(home, Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), window);
    press(home, Qt::Key_Return);
    EXPECT_TRUE(window->isChecked());
    EXPECT_EQ(HomeView::lastCaptureSourceSelection(), CaptureSourceSelection::window);
    press(home, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), fullScreen);
    press(home, Qt::Key_Space);
    EXPECT_TRUE(fullScreen->isChecked());
    EXPECT_FALSE(window->isChecked());
}
