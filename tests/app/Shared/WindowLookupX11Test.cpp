/*
 * Checks that window lookup matches top-level widgets whose object name contains the given
 * identifier, hidden or shown, skips child widgets, and returns null when nothing matches.
 */
#include "Shared/WindowLookup.h"

#include <QWidget>

#include <gtest/gtest.h>

TEST(WindowLookupX11Test, FindsTopLevelWindowsWhoseNameContainsTheIdentifier) {
    // Checked before any widget exists, so nothing matches yet.
    EXPECT_EQ(permissionWindow(), nullptr);
    QWidget unnamed;
    QWidget permission;
    permission.setObjectName("permission.window.id-AppWindow-1");
    QWidget picker;
    picker.setObjectName(WindowIdentifier::captureTypeSelection);
    QWidget child(&picker);
    child.setObjectName("updatecheck.window.id");  // not a top-level window
    EXPECT_EQ(permissionWindow(), &permission);     // found while hidden too
    EXPECT_EQ(captureTypeSelectionWindow(), &picker);
    // The only widget named for the update check is a child, so this lookup finds nothing.
    EXPECT_EQ(updateCheckWindow(), nullptr);
    EXPECT_EQ(findWindow("window.id-AppWindow"), &permission);
    EXPECT_EQ(findWindow("no.such.window"), nullptr);
}
