#pragma once

#include <QRect>

namespace testing_support {

// True when one of the application's own top-level windows (a tray icon's
// window too) is exposed and covers the rectangle's centre, in global
// logical pixels. Kept apart from headers that name a Display type, which
// QGuiApplication's X11 declarations clash with.
bool exposedWindowAt(const QRect& rect);

} // namespace testing_support
