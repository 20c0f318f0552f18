/*
 * Installs an event filter on a window that runs each time the window is activated. If no visible
 * control holds the focus then, the filter moves the focus onto the window itself. The filter is a
 * child of the window, so it is deleted with it.
 */
#include "platform/Ui/WindowFocus.h"

#include <QEvent>
#include <QWidget>

namespace platform {
namespace {

// keep() looks a filter up by this object name, so a window never gets a second one.
constexpr const char* watchName = "window.focus.watch";

// Hears of the window's activation before Qt chooses where its focus goes.
class Watch : public QObject {
public:
    explicit Watch(QWidget* window) : QObject(window), window_(window) {
        setObjectName(watchName);
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::WindowActivate) {
            QWidget* focus = window_->focusWidget();
            // A hidden focus widget is treated like no focus, because in either case Qt would
            // choose a control itself.
            if (!focus || !focus->isVisible()) {
                WindowFocus::clear(window_);
            }
        }
        // The event is never consumed, so activation goes on as usual after the focus change.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
};

} // namespace

void WindowFocus::keep(QWidget* window) {
    if (window && !window->findChild<QObject*>(watchName, Qt::FindDirectChildrenOnly)) {
        new Watch(window);
    }
}

void WindowFocus::clear(QWidget* window) {
    if (window && window->focusWidget() != window) {
        window->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace platform
