/*
 * Installs an accessibility factory that gives each QDialogButtonBox widget a Grouping interface
 * of its own, whose focused state and focus child come from the application's focus widget. This
 * replaces the answer Qt would otherwise give for the box.
 */
#include "platform/Ui/AccessibleButtonBox.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDialogButtonBox>

namespace platform {
namespace {

class AccessibleBox : public QAccessibleWidget {
public:
    explicit AccessibleBox(QDialogButtonBox* box) : QAccessibleWidget(box, QAccessible::Grouping) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Qt's own answer follows the box's focus proxy to its button.
        state.focused = QApplication::focusWidget() == widget();
        return state;
    }
    // Points a screen reader to whichever descendant of the box has the focus, so the focused
    // button is still reached through the group; nothing when the focus lies outside the box.
    QAccessibleInterface* focusChild() const override {
        QWidget* focus = QApplication::focusWidget();
        return focus && widget()->isAncestorOf(focus) ? QAccessible::queryAccessibleInterface(focus) : nullptr;
    }
};

QAccessibleInterface* buttonBoxInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("QDialogButtonBox") && object && object->isWidgetType()) {
        return new AccessibleBox(static_cast<QDialogButtonBox*>(object));
    }
    return nullptr;
}

} // namespace

void AccessibleButtonBox::install() {
    static const bool installed = [] {
        QAccessible::installFactory(&buttonBoxInterface);
        return true;
    }();
    (void)installed;
}

} // namespace platform
