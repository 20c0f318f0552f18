/*
 * Installs a Qt accessibility factory that gives the application object an interface whose
 * children are the usual top-level ones followed by every visible popup window's accessible root.
 * childCount, child and indexOfChild all use that same order: base children first, then popups in
 * the order topLevelWindows lists them. The popup list is rebuilt on every call, so nothing is
 * cached between calls.
 */
#include "platform/Accessibility/PopupAccessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

namespace platform {
namespace {

class ApplicationWithPopups : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(popups().size()); }

    QAccessibleInterface* child(int index) const override {
        const int others = QAccessibleApplication::childCount();
        if (index < others) {
            return QAccessibleApplication::child(index);
        }
        const QObjectList shown = popups();
        // An index past both ranges gives nullptr. With 2 base children and 1 popup, index 2 is
        // popup 0 and index 3 is nullptr.
        return index - others < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index - others))
                                             : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (int index = QAccessibleApplication::indexOfChild(child); index >= 0) {
            return index;
        }
        if (!child) {
            return -1;
        }
        // Maps a popup's position back by the base count: with 2 base children, popup 1 answers
        // index 3.
        const int at = int(popups().indexOf(child->object()));
        return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
    }

private:
    static QObjectList popups() {
        QObjectList shown;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->type() != Qt::Popup || !window->isVisible()) {
                continue;
            }
            // Only roots backed by a QObject are listed, because child() looks the interface up
            // again from that object.
            if (QAccessibleInterface* root = window->accessibleRoot(); root && root->object()) {
                shown.append(root->object());
            }
        }
        return shown;
    }
};

QAccessibleInterface* applicationFactory(const QString&, QObject* object) {
    // Only the running QGuiApplication gets the replacement; returning nullptr lets Qt fall back
    // to its other factories for every other object.
    if (object && object == QCoreApplication::instance() && qobject_cast<QGuiApplication*>(object)) {
        return new ApplicationWithPopups;
    }
    return nullptr;
}

} // namespace

void includePopupsInAccessibilityTree() {
    // Installing the same factory again changes nothing.
    QAccessible::installFactory(applicationFactory);
}

} // namespace platform
