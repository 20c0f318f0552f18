#pragma once

#include "platform/Ui/InputClock.h"

#include <QObject>

#include <chrono>
#include <optional>

class QAbstractButton;
class QInputEvent;

// "Log out" sits where the home screen's settings button was, so the second
// click of a double-click on that button, however slow, lands on it. A mouse
// press made before the screen has shown for delay() is that click: it never
// reaches the button, so neither its release nor a held button signs out. It
// is judged by the time it was made, so a press that waited behind busy work
// is still known for what it is. The keyboard and assistive tools press the
// button at any time.
class LogoutPressGuard : public QObject {
public:
    // Filters the button's mouse presses for as long as both live.
    explicit LogoutPressGuard(QAbstractButton* button);

    static std::chrono::milliseconds delay();
    // The screen (re)appeared: presses count from delay() after now.
    void arm();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool takesPress(const QInputEvent& press) const;

    QAbstractButton* button_;
    // Where the window system tells the time of its presses: the time on its
    // input clock from which a press counts. Elsewhere armed_ turns true once
    // the screen has shown for the delay.
    std::optional<platform::InputClock::Time> pressesFrom_;
    bool armed_ = true;
    int appearances_ = 0;
};
