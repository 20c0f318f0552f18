#pragma once

namespace platform {

// Qt leaves popup windows out of the application's accessibility tree, and
// the tray's popover (the whole interface) and its menus are popups: a screen
// reader walking the tree would find nothing. After this call the
// application's accessible root lists every shown popup window after its
// other windows. Call once, before the QApplication is made (the root's
// interface is cached on first use).
void includePopupsInAccessibilityTree();

} // namespace platform
