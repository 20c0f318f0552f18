/*
 * Checks on a live X11 display that, once popups are included in the accessibility tree, a shown
 * popup widget and a shown menu become children of the application's accessible root. They are
 * listed after the ordinary windows, with their controls beneath them, and they drop out again
 * once hidden.
 */
#include "platform/Accessibility/PopupAccessibility.h"

#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// The application's accessible root as a screen reader gets it now.
QAccessibleInterface* applicationRoot() {
    return QAccessible::queryAccessibleInterface(qApp);
}

// Answers the child's index, -1 when the object is not listed, and -2 when the root's indexOfChild
// gives the child back at another index.
int childIndexOf(QObject* object) {
    QAccessibleInterface* root = applicationRoot();
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface* child = root->child(i); child && child->object() == object) {
            return root->indexOfChild(child) == i ? i : -2;
        }
    }
    return -1;
}

bool shown(QWidget* window) {
    // Waits until the widget has a native window and that window is exposed.
    return testing_support::pumpUntil([window] { return window->windowHandle() && window->windowHandle()->isExposed(); });
}

} // namespace

TEST(PopupAccessibilityX11Test, ShownPopupsAreChildrenOfTheApplicationWithTheirControls) {
    platform::includePopupsInAccessibilityTree();
    // A root made before the call (by an earlier test) is dropped, as the
    // app's is never made before it.
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(applicationRoot()));

    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(shown(&window));
    // The count with only ordinary windows shown, against which the two popups are measured.
    const int ordinary = applicationRoot()->childCount();
    EXPECT_GE(childIndexOf(&window), 0);

    QWidget popup(nullptr, Qt::Popup);
    // The button is owned by the popup through its Qt parent.
    auto* button = new QPushButton("Record a demo", &popup);
    (new QVBoxLayout(&popup))->addWidget(button);
    QMenu menu;
    menu.addAction("Stop recording");
    EXPECT_EQ(childIndexOf(&popup), -1) << "a hidden popup is not listed";

    popup.show();
    menu.popup(QPoint(300, 300));
    ASSERT_TRUE(shown(&popup));
    ASSERT_TRUE(shown(&menu));
    EXPECT_EQ(applicationRoot()->childCount(), ordinary + 2);
    const int at = childIndexOf(&popup);
    ASSERT_GE(at, ordinary) << "listed after the other windows, found by its own index";
    EXPECT_GE(childIndexOf(&menu), ordinary);

    QAccessibleInterface* popupInterface = applicationRoot()->child(at);
    EXPECT_EQ(popupInterface->parent()->object(), qApp);
    QAccessibleInterface* buttonInterface = QAccessible::queryAccessibleInterface(button);
    EXPECT_EQ(buttonInterface->parent()->object(), &popup);
    EXPECT_EQ(buttonInterface->text(QAccessible::Name), "Record a demo");
    // The button's rect is in screen coordinates: its top-left mapped to global, plus its size.
    EXPECT_EQ(buttonInterface->rect(), QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));

    menu.hide();
    popup.hide();
    EXPECT_EQ(childIndexOf(&popup), -1);
    EXPECT_EQ(applicationRoot()->childCount(), ordinary);
}
