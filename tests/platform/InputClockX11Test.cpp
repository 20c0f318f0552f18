#include "platform/Ui/InputClock.h"

#include "support/TestEnvironment.h"

#include <QMouseEvent>
#include <QProcess>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Keeps the time of the first mouse press the widget gets.
class PressTime : public QWidget {
public:
    std::optional<platform::InputClock::Time> time;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (!time) {
            time = static_cast<platform::InputClock::Time>(event->timestamp());
        }
    }
};

} // namespace

// The clock tells the time the server stamps on its input: a real press made
// between two readings carries a time between them.
TEST(InputClockX11Test, TellsTheTimeThatPressesCarry) {
    PressTime window;
    window.setGeometry(40, 40, 200, 120);
    window.show();
    ASSERT_TRUE(testing_support::pumpUntil(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    const QPoint centre = window.mapToGlobal(window.rect().center());

    auto& clock = platform::InputClock::shared();
    const auto before = clock.now();
    ASSERT_TRUE(before);
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(centre.x()),
                                            QString::number(centre.y()), "sleep", "0.05", "click", "1"}),
              0);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return window.time.has_value(); }));
    const auto after = clock.now();
    ASSERT_TRUE(after);
    EXPECT_FALSE(platform::InputClock::isBefore(*window.time, *before)) << *window.time << " < " << *before;
    EXPECT_FALSE(platform::InputClock::isBefore(*after, *window.time)) << *after << " < " << *window.time;
    // The press came 50 ms or more after the first reading.
    EXPECT_GE(*window.time - *before, 50u);
}
