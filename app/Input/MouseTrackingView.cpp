/*
 * A transparent crosshair widget that, on each pointer move, passes the pointer's window position
 * and a tool-tip ownership request to the callbacks given at construction. The work runs later on
 * the main queue and is guarded by a QPointer, so it is skipped for a view destroyed in the
 * meantime.
 */
#include "Input/MouseTrackingView.h"

#include "platform/Console/Console.h"
#include "platform/Dispatch/Dispatch.h"

#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

MouseTrackingView::MouseTrackingView(int windowNumber, int screenNumber, MouseLocationSetter setMouseLocation,
                                     ToolTipOwnerSetter setShouldOwnToolTip, QWidget* parent)
    : QWidget(parent),
      windowNumber_(windowNumber),
      screenNumber_(screenNumber),
      setMouseLocation_(std::move(setMouseLocation)),
      setShouldOwnToolTip_(std::move(setShouldOwnToolTip)) {
    // Without mouse tracking, Qt sends move events only while a button is held.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    // Set once: the cursor stays a crosshair while the pointer is over the
    // view and the window system restores the previous one when it leaves.
    setCursor(Qt::CrossCursor);
}

void MouseTrackingView::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    QWidget* topLevel = window();
    if (!topLevel) {
        return;
    }
    // The position and the window height are copied now, because the event object is not valid
    // once the queued block runs.
    const QPointF inWindow = event->scenePosition();
    const double windowHeight = topLevel->height();
    QPointer<MouseTrackingView> self(this);
    platform::Dispatch::main().async([self, inWindow, windowHeight] {
        if (!self) {
            return;
        }
        if (self->setShouldOwnToolTip_) {
            self->setShouldOwnToolTip_(true);
        }
        // The bottom-origin point is only logged; the setter receives the top-left position.
        platform::Point fromBottom{inWindow.x(), windowHeight - inWindow.y()};
        platform::printLine("mouseMoved " + platform::describe(fromBottom));
        if (self->setMouseLocation_) {
            self->setMouseLocation_({inWindow.x(), inWindow.y()});
        }
    });
}
