/*
 * Finds a top-level window whose object name contains an identifier, with one wrapper for each
 * known identifier. When several names match, the first in Qt's top-level order wins.
 */
#include "Menu/WindowLookup.h"

#include <QApplication>
#include <QWidget>

QWidget* findWindow(const char* identifier) {
    // The cast fails for an application without widgets and also when no application exists, so
    // null is returned.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return nullptr;
    }
    const QString text = QString::fromUtf8(identifier);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const QString name = widget->objectName();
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
