#include "Preview.h"
#include "ScreenPreviewEnvironment.h"

#include "Settings/Settings.h"
#include "Settings/SettingsView.h"

#include <QPushButton>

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

PreviewRegistration registration("settings", settings);

} // namespace
