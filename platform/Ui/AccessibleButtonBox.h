#pragma once

namespace platform {

// What a screen reader reads of a dialog's button box: a group of buttons
// that says it has the focus only while it holds the focus itself, which it
// never does. Qt's own box passes the focus on to one of its buttons (the
// first one it lays out) and then says it has the focus whenever that button
// does, so a screen reader finds two focused controls at once.
struct AccessibleButtonBox {
    // Makes every button box of the process read this way; once is enough.
    static void install();
};

} // namespace platform
