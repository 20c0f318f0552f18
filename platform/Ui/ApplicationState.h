#pragma once

#include <QMetaObject>

#include <functional>

class QObject;

namespace platform {

// Whether the application is the active one on the desktop (one of its
// windows has the focus). False without a GUI application.
bool applicationIsActive();
// Calls `changed` on the main thread whenever the application becomes active
// or inactive, for as long as `context` lives.
QMetaObject::Connection onApplicationStateChange(QObject* context, std::function<void()> changed);

} // namespace platform
