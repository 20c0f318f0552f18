/*
 * Drops mouse presses on the log-out button until delay() has passed since arm(). A press is
 * judged by its own timestamp on the window system's input clock when that clock answers,
 * otherwise by a flag that a delayed main-queue task sets.
 */
#include "Settings/LogoutPressGuard.h"

#include "platform/Dispatch/Dispatch.h"
#include "platform/Ui/ApplicationState.h"

#include <QAbstractButton>
#include <QEvent>
#include <QInputEvent>
#include <QPointer>

#include <algorithm>

LogoutPressGuard::LogoutPressGuard(QAbstractButton* button) : QObject(button), button_(button) {
    button->installEventFilter(this);
}

std::chrono::milliseconds LogoutPressGuard::delay() {
    return std::max<std::chrono::milliseconds>(std::chrono::seconds(1), platform::doubleClickInterval());
}

bool LogoutPressGuard::eventFilter(QObject* watched, QEvent* event) {
    // Only presses are swallowed: the button never sees the press, so its release cannot click it.
    if (watched == button_ &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        !takesPress(*static_cast<QInputEvent*>(event))) {
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool LogoutPressGuard::takesPress(const QInputEvent& press) const {
    if (pressesFrom_) {
        return !platform::InputClock::isBefore(static_cast<platform::InputClock::Time>(press.timestamp()),
                                               *pressesFrom_);
    }
    return armed_;
}

void LogoutPressGuard::arm() {
    const int appearance = ++appearances_;
    // The press's own time and the screen's on the window system's clock.
    if (auto now = platform::InputClock::shared().now()) {
        // E.g. with now at 5000 and a delay of 1000, presses stamped before 6000 are dropped and
        // later ones pass.
        pressesFrom_ = *now + static_cast<platform::InputClock::Time>(delay().count());
        return;
    }
    // Without that clock, by when the press is handled.
    pressesFrom_.reset();
    armed_ = false;
    // A newer arm() bumps appearances_, so an older pending task finds a different count and
    // leaves armed_ false.
    platform::Dispatch::main().asyncAfter(delay(), [self = QPointer<LogoutPressGuard>(this), appearance] {
        // Only the latest appearance arms it.
        if (self && self->appearances_ == appearance) {
            self->armed_ = true;
        }
    });
}
