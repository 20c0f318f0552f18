#pragma once

#include <string_view>
#include <vector>

class QWidget;

// Identifiers of the application's three scene windows. A scene window
// carries its identifier in its objectName (the name may add a suffix).
struct WindowIdentifier {
    static constexpr const char* captureTypeSelection = "capture.type.selection.window.id";
    static constexpr const char* permission = "permission.window.id";
    static constexpr const char* updateCheck = "updatecheck.window.id";
};

// The first top-level window, in the application's order, whose objectName
// contains the given text; windows without a name are skipped. Nothing when
// none matches or no widget application runs.
QWidget* findWindow(std::string_view identifier);

QWidget* captureTypeSelectionWindow();
QWidget* permissionWindow();
QWidget* updateCheckWindow();

// The application's top-level windows (none without a widget application).
std::vector<QWidget*> applicationTopLevelWindows();
