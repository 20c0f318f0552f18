#pragma once

#include <vector>

class QWidget;

// The application's key window as it was when first asked for, kept for the
// rest of the process (none when no window was active then).
struct KeyWindow {
    static QWidget* defaultValue();
};

// The application's top-level windows (none without a widget application).
std::vector<QWidget*> applicationTopLevelWindows();
