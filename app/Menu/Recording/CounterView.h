#pragma once

#include "platform/Dispatch/Dispatch.h"

#include <QWidget>

#include <functional>
#include <memory>

struct ScreenEnvironment;
class QLabel;
class StyledButton;

// The countdown laid over the recorded display or window before a recording:
// 80 % black over the whole window, the seconds left in a large circle (from
// the number given, once a second), a skip button and a line of text. It
// calls `close` exactly once: when the count reaches 0 or skip is pressed. A
// number below 1 closes at once.
class CounterView : public QWidget {
    Q_OBJECT
public:
    CounterView(const ScreenEnvironment& environment, std::function<void()> close, int number = 3,
                QWidget* parent = nullptr);
    ~CounterView() override;

    int number() const { return number_; }
    bool isCounting() const { return timer_ != nullptr; }
    bool hasClosed() const { return closed_; }
    // Starts the once-a-second count (done when the number first shows).
    void startTimer();
    // The skip button's action.
    void skip();

    QLabel* numberLabel() const { return numberLabel_; }
    StyledButton* skipButton() const { return skipButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();
    void finish();

    std::function<void()> close_;
    int number_;
    bool closed_ = false;
    std::unique_ptr<platform::RepeatingTimer> timer_;
    QLabel* numberLabel_ = nullptr;
    StyledButton* skipButton_ = nullptr;
};
