#pragma once

namespace platform {

// What a screen reader reads of a tab bar: the bar and one tab per page,
// named by its label, the current one selected. Only the current tab of a
// bar that holds the keyboard focus reports the focus; Qt's own tab reports
// it whenever it is current, so it says so beside the control that has the
// focus, and on after its window has closed.
struct AccessibleTabBar {
    // Makes every tab bar of the process read this way; once is enough.
    static void install();
};

} // namespace platform
