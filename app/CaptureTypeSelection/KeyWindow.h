#pragma once

#include <QMetaObject>

#include <functional>

class QObject;
class QWidget;

// The application's key (active) window.
struct KeyWindow {
    // The key window as it was when this was first asked, kept for the rest
    // of the process (none when no window was key then, or once it is gone).
    static QWidget* defaultValue();
    // Calls the handler on the main thread every time another window (or
    // none) becomes key, for as long as the context lives.
    static QMetaObject::Connection observe(QObject* context, std::function<void(QWidget*)> handler);
};
