/*
 * Finds top-level Qt widgets by a substring of their objectName, with wrappers for the fixed scene
 * identifiers.
 */
#include "Shared/WindowLookup.h"

#include <QApplication>
#include <QWidget>

QWidget* findWindow(std::string_view identifier) {
    // Top-level widgets exist only under a QApplication. A QCoreApplication, or no application at
    // all, gives nullptr.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return nullptr;
    }
    const QString text = QString::fromUtf8(identifier.data(), static_cast<qsizetype>(identifier.size()));
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const QString name = widget->objectName();
        // A substring match, so "permission.window.id.2" matches. When several windows match, the
        // first in Qt's list wins.
        if (!name.isEmpty() && name.contains(text)) {
            return widget;
        }
    }
    return nullptr;
}

QWidget* captureTypeSelectionWindow() {
    return findWindow(WindowIdentifier::captureTypeSelection);
}

QWidget* permissionWindow() {
    return findWindow(WindowIdentifier::permission);
}

QWidget* updateCheckWindow() {
    return findWindow(WindowIdentifier::updateCheck);
}

std::vector<QWidget*> applicationTopLevelWindows() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return {};
    }
    const auto list = QApplication::topLevelWidgets();
    return {list.begin(), list.end()};
}
