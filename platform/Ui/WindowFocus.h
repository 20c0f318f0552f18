#pragma once

class QWidget;

namespace platform {

// Keeps a window's keyboard focus off controls the user cannot see marked.
// Qt gives a window that becomes active without a focus of its own (or
// with its focus on a control that no longer shows) the first control that
// takes Tab, with no mark, so Return or Space would press a control nobody
// chose. A watched window holds the focus itself instead: no control has
// it until Tab or Shift+Tab moves it to the first or the last one.
class WindowFocus {
public:
    // Watches the window for as long as it lives.
    static void keep(QWidget* window);
    // The window itself takes the focus: none of its controls holds it.
    // Shown or not; a hidden window gets it when it next becomes active.
    static void clear(QWidget* window);
};

} // namespace platform
