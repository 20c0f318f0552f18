/*
 * Opens each of the three update dialogs in turn, saves it at its own size hint under its own
 * name, and closes it before the next one opens.
 */
#include "Preview.h"

#include "UpdaterController.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// Saves the update dialog the call opened, then closes it.
void saveDialog(PreviewContext& context, const QString& name, const std::function<void()>& open) {
    open();
    PreviewContext::settle(50);
    // The open call returns nothing, so the dialog is found among the top-level widgets by object
    // name and visibility. Closing it after saving keeps it from being matched again by the next
    // call.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "update.dialog" && widget->isVisible()) {
            context.save(*widget, name, 0, 50);
            widget->close();
        }
    }
}

void preview(PreviewContext& context) {
    UpdateDialogs dialogs;
    saveDialog(context, "shell-update-available", [&] {
        dialogs.showUpdateAvailable({"1.2.0", "https://example.test/download",
                                     "Faster uploads.\nThe countdown can be skipped with Escape."});
    });
    saveDialog(context, "shell-update-current", [&] { dialogs.showUpToDate({"1.0.0", "", ""}); });
    saveDialog(context, "shell-update-failed", [&] {
        dialogs.showFailure("The update server could not be reached: cannotConnect: Connection refused");
    });
}

PreviewRegistration registration("shell", preview);

} // namespace
