#pragma once

#include <QMetaObject>

#include <chrono>
#include <functional>

class QObject;

namespace platform {

// Whether the application is the active one on the desktop (one of its
// windows has the focus). False without a GUI application.
bool applicationIsActive();
// Calls `changed` on the main thread whenever the application becomes active
// or inactive, for as long as `context` lives.
QMetaObject::Connection onApplicationStateChange(QObject* context, std::function<void()> changed);
// The desktop's double-click time: two presses closer than this are one
// double-click.
std::chrono::milliseconds doubleClickInterval();

} // namespace platform
