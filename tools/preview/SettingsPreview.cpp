#include "Preview.h"
#include "ScreenPreviewEnvironment.h"

#include "Settings/DisableCopyPasteTextField.h"
#include "Settings/SettingsView.h"
#include "Shared/Settings.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>

using platform::EventModifiers;
using Slot = SettingsView::FocusField;

namespace {

void settings(PreviewContext& context) {
    auto environment = previewEnvironment();
    auto& store = Settings::shared();
    store.setKeyboardShortcutControlSessionData(std::nullopt);
    store.setKeyboardShortcutHomeScreenshotData(std::nullopt);
    {
        SettingsView loading(environment);
        onWhite(loading);
        context.save(loading, "settings-loading", SettingsView::width, 200);
    }
    {
        SettingsView loaded(environment);
        onWhite(loaded);
        context.save(loaded, "settings-loaded-closed", SettingsView::width, 200);
        // No service here: the loaded state is set by hand once the load failed.
        store.remoteDidLoad().set(true);
        loaded.adjustSize();
        context.save(loaded, "settings-loaded-closed", SettingsView::width, 50);
        loaded.editButton()->click();
        loaded.adjustSize();
        context.save(loaded, "settings-loaded-open", SettingsView::width, 50);
        loaded.clearButton(SettingsView::FocusField::screenshotShortCut)->click();
        context.save(loaded, "settings-cleared-shortcut", SettingsView::width, 50);
    }
    store.remoteDidLoad().set(false);
}

// The shortcut fields with the combinations that stretch them, as stored.
struct ShortcutCase {
    const char* name;
    KeyboardShorts session;
    KeyboardShorts screenshot;
};

const EventModifiers ctrl = EventModifiers::command;
const EventModifiers alt = EventModifiers::option;
const EventModifiers shift = EventModifiers::shift;
const EventModifiers super = EventModifiers::control;

void press(QWidget* field, int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(field, &event);
}

// Shows the screen once so that its load (no service here) has failed, then
// sets the loaded state by hand and opens the shortcut rows.
void showLoaded(PreviewContext& context, SettingsView& view, const QString& name) {
    onWhite(view);
    context.save(view, name, SettingsView::width, 200);
    Settings::shared().remoteDidLoad().set(true);
    view.editButton()->click();
    view.adjustSize();
}

void shortcutFields(PreviewContext& context) {
    auto environment = previewEnvironment();
    auto& store = Settings::shared();
    const ShortcutCase cases[] = {
        {"settings-shortcuts-none", KeyboardShorts::notSet(), KeyboardShorts::notSet()},
        {"settings-shortcuts-ctrl-shift-8", KeyboardShorts::action("8", ctrl | shift),
         KeyboardShorts::action("9", ctrl | shift)},
        {"settings-shortcuts-four-modifiers", KeyboardShorts::action("8", ctrl | alt | shift | super),
         KeyboardShorts::action(" ", ctrl | alt | shift | super)},
        {"settings-shortcuts-space", KeyboardShorts::action(" ", ctrl | shift),
         KeyboardShorts::action(" ", ctrl | alt | shift)},
        {"settings-shortcuts-f5", KeyboardShorts::action("F5", ctrl),
         KeyboardShorts::action("F12", ctrl | alt | shift | super)},
    };
    for (const auto& c : cases) {
        store.setKeyboardShortcutControlSessionData(c.session.encode());
        store.setKeyboardShortcutHomeScreenshotData(c.screenshot.encode());
        SettingsView view(environment);
        showLoaded(context, view, c.name);
        // Shown as a bystander sees it: no field has focus.
        view.setFocus();
        context.save(view, c.name, SettingsView::width, 50);
    }
    {
        // Listening: the recording field has focus (with its shortcut), the
        // cleared screenshot field takes focus and waits for keys.
        store.setKeyboardShortcutControlSessionData(KeyboardShorts::action("8", ctrl | shift).encode());
        store.setKeyboardShortcutHomeScreenshotData(KeyboardShorts::notSet().encode());
        SettingsView view(environment);
        showLoaded(context, view, "settings-shortcuts-listening");
        view.activateWindow();
        view.shortcutField(Slot::sessionShortCut)->setFocus();
        context.save(view, "settings-shortcuts-listening", SettingsView::width, 50);
        view.shortcutField(Slot::screenshotShortCut)->setFocus();
        context.save(view, "settings-shortcuts-listening-empty", SettingsView::width, 50);
        // Ctrl+F5 is taken and stored by its key name; F5 alone is not, and
        // the field says why.
        press(view.shortcutField(Slot::screenshotShortCut), Qt::Key_F5, Qt::ControlModifier);
        view.shortcutField(Slot::sessionShortCut)->setFocus();
        press(view.shortcutField(Slot::sessionShortCut), Qt::Key_F5, Qt::NoModifier);
        context.save(view, "settings-shortcuts-recorded-f5", SettingsView::width, 50);
        // The screenshot's Ctrl+F5 pressed again in the recording field: refused.
        press(view.shortcutField(Slot::sessionShortCut), Qt::Key_F5, Qt::ControlModifier);
        context.save(view, "settings-shortcuts-taken", SettingsView::width, 50);
    }
    store.setKeyboardShortcutControlSessionData(std::nullopt);
    store.setKeyboardShortcutHomeScreenshotData(std::nullopt);
    store.remoteDidLoad().set(false);
}

PreviewRegistration registration("settings", settings);
PreviewRegistration shortcutsRegistration("shortcuts", shortcutFields);

} // namespace
