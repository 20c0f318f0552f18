#include "Input/EventExtensions.h"
#include "Input/UserInputObserver.h"

#include "platform/Events/ModifierMapping.h"
#include "platform/Events/X11EventMonitor.h"
#include "platform/Tray/Popover.h"
#include "support/TestEnvironment.h"
#include "support/X11TestDesktop.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <xcb/record.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>

using platform::EventModifiers;
using platform::EventType;
using testing_support::pumpUntil;

namespace {

constexpr double screenHeight = 1080;  // the test display's height

void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
}

// Runs xdotool while the event loop goes on, for input that must stay held
// between steps (the server lets go of what a client held when it leaves).
void xdotoolWhilePumping(const QStringList& arguments) {
    QProcess process;
    process.start("xdotool", arguments);
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(pumpUntil([&] { return process.state() == QProcess::NotRunning; }));
    ASSERT_EQ(process.exitCode(), 0);
}

// The live monitors installed as the process's, with a recording's observer
// collecting what it is handed.
class X11EventMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { startMonitor(nullptr, screenHeight); }

    // Monitors on the given display (null: the test's), whose screen has the
    // given height.
    void startMonitor(const char* display, double height) {
        height_ = height;
        monitor_ = std::make_shared<platform::X11EventMonitor>(
            [height](platform::Point root) { return platform::Point{root.x, height - root.y}; }, display);
        ASSERT_TRUE(monitor_->isConnected());
        previous_ = platform::EventMonitor::install(monitor_);
        observer_ = std::make_unique<UserInputObserver>();
        observer_->setHandler([this](const InputEvent& event) { received_.push_back(event); });
        observer_->start();
    }

    void TearDown() override {
        observer_.reset();
        if (monitor_) {
            platform::EventMonitor::install(previous_);
        }
        QProcess::execute("xdotool", {"mouseup", "1"});
    }

    // Waits for the next delivery and answers it.
    InputEvent next() {
        std::size_t before = consumed_;
        EXPECT_TRUE(pumpUntil([&] { return received_.size() > before; }, std::chrono::seconds(5)));
        if (received_.size() <= before) {
            return {};
        }
        return received_[consumed_++];
    }

    // Pumps a little and says whether nothing new was delivered.
    bool nothingMore() {
        pumpUntil([] { return false; }, std::chrono::milliseconds(300));
        return received_.size() == consumed_;
    }

    // Clicks into the window reach a local monitor only; clicks beside it the
    // global ones only.
    void checkOwnWindowClicks(QWidget& window) {
        std::vector<platform::Event> local;
        auto token = monitor_->addLocalMonitor(platform::EventMasks::anyMouseDown, [&](const platform::Event& event) {
            local.push_back(event);
            return std::optional<platform::Event>(event);
        });
        QPoint inside = window.mapToGlobal(QPoint(50, 20));
        xdotool({"mousemove", QString::number(inside.x()), QString::number(inside.y()), "click", "1"});
        ASSERT_TRUE(pumpUntil([&] { return !local.empty(); }));
        EXPECT_TRUE(local[0].hasWindow);
        EXPECT_EQ(local[0].type, EventType::leftMouseDown);
        // Window points from its bottom left.
        EXPECT_EQ(local[0].locationInWindow, (platform::Point{50, window.height() - 20.0}));
        EXPECT_TRUE(nothingMore());

        xdotool({"mousemove", "10", "10", "click", "1"});
        EXPECT_EQ(next().event.locationInWindow, (platform::Point{10, screenHeight - 10}));
        EXPECT_EQ(local.size(), 1u);
        monitor_->removeMonitor(token);
    }

    // A drag with the button held until the monitor has seen each step; the
    // monitored screen lies at (x, y) of the test's display.
    void checkDrag(testing_support::X11FakePointer& pointer, int x, int y) {
        pointer.moveTo(x + 50, y + 50);
        pointer.press(1);
        auto press = next();
        EXPECT_EQ(press.kind, InputEvent::Kind::mouseClickDown);
        EXPECT_EQ(press.event.locationInWindow, (platform::Point{50, height_ - 50}));
        pointer.moveTo(x + 80, y + 90);
        auto drag = next();
        EXPECT_EQ(drag.kind, InputEvent::Kind::mouseDrag);
        EXPECT_EQ(drag.event.type, EventType::leftMouseDragged);
        EXPECT_EQ(drag.event.deltaX, 30);
        EXPECT_EQ(drag.event.deltaY, 40);
        EXPECT_EQ(drag.event.locationInWindow, (platform::Point{80, height_ - 90}));
        // Moves after the release are no drags, however late they are read.
        pointer.release(1);
        pointer.moveTo(x + 300, y + 300);
        EXPECT_TRUE(nothingMore());
    }

    double height_ = screenHeight;
    std::shared_ptr<platform::X11EventMonitor> monitor_;
    std::shared_ptr<platform::EventMonitor> previous_;
    std::unique_ptr<UserInputObserver> observer_;
    std::vector<InputEvent> received_;
    std::size_t consumed_ = 0;
};

} // namespace

TEST_F(X11EventMonitorTest, ClicksAndScrollsArriveWithTheirPositions) {
    const auto before = std::chrono::steady_clock::now();
    xdotool({"mousemove", "100", "200", "click", "1"});
    auto click = next();
    EXPECT_EQ(click.kind, InputEvent::Kind::mouseClickDown);
    EXPECT_EQ(click.event.type, EventType::leftMouseDown);
    EXPECT_EQ(click.event.locationInWindow, (platform::Point{100, screenHeight - 200}));
    EXPECT_FALSE(click.event.hasWindow);
    // Stamped as it was read: what the app did before and after is ordered against it.
    ASSERT_TRUE(click.event.timestamp.has_value());
    EXPECT_GE(*click.event.timestamp, before);
    EXPECT_LE(*click.event.timestamp, std::chrono::steady_clock::now());

    xdotool({"click", "3"});
    EXPECT_EQ(next().event.type, EventType::rightMouseDown);
    xdotool({"click", "2"});
    EXPECT_EQ(next().event.type, EventType::otherMouseDown);

    xdotool({"click", "4"});
    auto up = next();
    EXPECT_EQ(up.kind, InputEvent::Kind::mouseScroll);
    EXPECT_GT(up.event.scrollingDeltaY, 5);
    xdotool({"click", "7"});
    auto right = next();
    EXPECT_EQ(right.kind, InputEvent::Kind::mouseScroll);
    EXPECT_LT(right.event.scrollingDeltaX, -5);
    EXPECT_TRUE(nothingMore());
}

TEST_F(X11EventMonitorTest, MotionWithAButtonHeldIsADrag) {
    xdotool({"mousemove", "50", "50"});
    xdotoolWhilePumping({"mousedown", "1", "sleep", "0.3", "mousemove", "80", "90", "sleep", "0.3", "mousemove",
                         "83", "92", "sleep", "0.3", "mouseup", "1", "sleep", "0.2", "mousemove", "300", "300",
                         "sleep", "0.3"});
    ASSERT_EQ(received_.size(), 2u);
    EXPECT_EQ(received_[0].kind, InputEvent::Kind::mouseClickDown);
    // The small move after it is no drag, nor is motion after the release.
    const auto& drag = received_[1];
    EXPECT_EQ(drag.kind, InputEvent::Kind::mouseDrag);
    EXPECT_EQ(drag.event.type, EventType::leftMouseDragged);
    EXPECT_EQ(drag.event.deltaX, 30);
    EXPECT_EQ(drag.event.deltaY, 40);
    EXPECT_EQ(drag.event.locationInWindow, (platform::Point{80, screenHeight - 90}));
}

// The monitor reads input only when the event loop comes round to it, which
// on a loaded machine is well after the input happened: by then the pointer
// has moved on. While xdotool runs here the loop stands still, so every
// click is read after the pointer has left it; each still counts where it
// was made, on the window that was there.
TEST_F(X11EventMonitorTest, InputReadLateCountsWhereItHappened) {
    testing_support::X11ColourWindow left({.x = 100, .y = 150, .width = 200, .height = 200, .title = "Left"});
    testing_support::X11ColourWindow right({.x = 600, .y = 150, .width = 200, .height = 200, .title = "Right"});
    xdotool({"mousemove", "150", "200", "click", "1", "mousemove", "650", "260", "click", "3", "mousemove", "20", "30"});
    auto first = next();
    EXPECT_EQ(first.event.type, EventType::leftMouseDown);
    EXPECT_EQ(first.event.locationInWindow, (platform::Point{150, screenHeight - 200}));
    EXPECT_EQ(first.event.windowNumber, left.id());
    auto second = next();
    EXPECT_EQ(second.event.type, EventType::rightMouseDown);
    EXPECT_EQ(second.event.locationInWindow, (platform::Point{650, screenHeight - 260}));
    EXPECT_EQ(second.event.windowNumber, right.id());
    EXPECT_TRUE(nothingMore()) << "the moves between clicks are no drags";

    // A drag read late is the drag that was made, and the move after the
    // release is none.
    xdotool({"mousemove", "50", "50", "mousedown", "1", "mousemove", "80", "90", "mouseup", "1", "mousemove", "400",
             "400"});
    EXPECT_EQ(next().event.locationInWindow, (platform::Point{50, screenHeight - 50}));
    auto drag = next();
    EXPECT_EQ(drag.kind, InputEvent::Kind::mouseDrag);
    EXPECT_EQ(drag.event.deltaX, 30);
    EXPECT_EQ(drag.event.deltaY, 40);
    EXPECT_EQ(drag.event.locationInWindow, (platform::Point{80, screenHeight - 90}));
    EXPECT_TRUE(nothingMore());
}

TEST_F(X11EventMonitorTest, KeyPressesCarryTheUnshiftedKeyAndTheirModifiers) {
    xdotool({"key", "ctrl+shift+8"});
    auto press = next();
    EXPECT_EQ(press.kind, InputEvent::Kind::keyboardKeyDown);
    EXPECT_EQ(press.event.characters, "8");
    EXPECT_EQ(press.event.shiftOnlyCharacters, "*");
    EXPECT_EQ(eventModifiers(press.event), EventModifiers::shift | EventModifiers::command);

    // NumLock on changes nothing.
    xdotool({"key", "Num_Lock"});
    xdotool({"key", "ctrl+shift+8"});
    auto withNumLock = next();
    xdotool({"key", "Num_Lock"});
    EXPECT_EQ(withNumLock.event.characters, "8");
    EXPECT_EQ(eventModifiers(withNumLock.event), EventModifiers::shift | EventModifiers::command);

    // Modifier keys alone are no key downs.
    xdotool({"key", "shift", "super", "a"});
    auto plain = next();
    EXPECT_EQ(plain.event.characters, "a");
    EXPECT_TRUE(eventModifiers(plain.event).isEmpty());

    xdotool({"key", "super+alt+b", "KP_Add"});
    auto combined = next();
    EXPECT_EQ(combined.event.characters, "b");
    EXPECT_EQ(eventModifiers(combined.event), EventModifiers::control | EventModifiers::option);
    auto keypad = next();
    EXPECT_EQ(keypad.event.characters, "+");
    EXPECT_EQ(eventModifiers(keypad.event), EventModifiers::numericPad);

    // Keys that type nothing come with their key symbol, which is how a
    // shortcut on them is stored ("F5"); Space types a space.
    xdotool({"key", "ctrl+F5", "ctrl+shift+space"});
    auto function = next();
    EXPECT_EQ(function.event.characters, "");
    EXPECT_EQ(platform::shortcutKey(function.event), "F5");
    EXPECT_EQ(eventModifiers(function.event), EventModifiers::command);
    auto space = next();
    EXPECT_EQ(platform::shortcutKey(space.event), " ");
    EXPECT_EQ(eventModifiers(space.event), EventModifiers::command | EventModifiers::shift);
    EXPECT_TRUE(nothingMore());
}

TEST_F(X11EventMonitorTest, OurOwnWindowsReachOnlyLocalMonitors) {
    QWidget window;
    window.setGeometry(300, 300, 200, 100);
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    checkOwnWindowClicks(window);
}

TEST_F(X11EventMonitorTest, KeysTypedIntoOurWindowReachOnlyLocalMonitors) {
    QWidget window;
    window.setGeometry(300, 300, 200, 100);
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    window.activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }));

    std::vector<platform::Event> local;
    auto token = monitor_->addLocalMonitor(platform::EventMasks::keyDown, [&](const platform::Event& event) {
        local.push_back(event);
        return std::optional<platform::Event>(event);
    });
    xdotool({"key", "ctrl+shift+8", "shift", "Escape"});
    ASSERT_TRUE(pumpUntil([&] { return local.size() >= 2; }));
    EXPECT_TRUE(local[0].hasWindow);
    EXPECT_EQ(local[0].characters, "8");
    EXPECT_EQ(local[0].shiftOnlyCharacters, "*");
    EXPECT_EQ(eventModifiers(local[0]), EventModifiers::shift | EventModifiers::command);
    EXPECT_EQ(local[1].keySym, platform::KeySyms::escape);
    EXPECT_TRUE(eventModifiers(local[1]).isEmpty());
    EXPECT_TRUE(nothingMore());
    EXPECT_EQ(local.size(), 2u);
    monitor_->removeMonitor(token);
}

// The keys our own pop-over and menus take are never another application's,
// also the Escape that closes them, which may be read only once the window
// has gone and the focus has moved on. Each case runs twice: with the raw
// key read as it comes, and read only after the window has closed on it
// (the monitor's sockets are left unread meanwhile). A key typed after the
// close, which is another application's, shows that the monitor has read
// everything before it.
TEST_F(X11EventMonitorTest, TheKeysThatCloseOurPopoverOrMenuAreOurs) {
    auto setReading = [&](bool reading) {
        for (auto* notifier : monitor_->findChildren<QSocketNotifier*>()) {
            notifier->setEnabled(reading);
        }
    };
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
    };
    platform::Popover popover;
    auto* field = new QLineEdit;
    field->setFixedWidth(300);
    popover.setContentWidget(field);
    QMenu menu;
    menu.addAction("Settings…");
    menu.addAction("Quit");
    const std::vector<Case> cases = {
        {"popover", [&]() -> QWidget* {
             popover.showRelativeTo(QRect(600, 0, 24, 24));
             if (!pumpUntil([&] { return QGuiApplication::focusWindow() == popover.windowHandle(); })) {
                 return nullptr;
             }
             // The popover opens with no control focused; the field is
             // given the focus as a screen gives its own.
             field->setFocus(Qt::OtherFocusReason);
             return &popover;
         }},
        {"menu", [&]() -> QWidget* {
             menu.popup(QPoint(600, 30));
             if (!pumpUntil([&] { return menu.windowHandle() && menu.windowHandle()->isExposed(); })) {
                 return nullptr;
             }
             return &menu;
         }},
    };
    for (const auto& c : cases) {
        for (bool readLate : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (readLate ? ", read late" : ", read as it comes"));
            QWidget* window = c.open();
            ASSERT_NE(window, nullptr) << "never showed with the focus";
            if (window == &popover) {
                // Typing into the popover's field.
                xdotool({"type", "ab"});
                ASSERT_TRUE(pumpUntil([&] { return field->text().endsWith("ab"); }));
            } else {
                xdotool({"key", "Down"});
            }
            setReading(!readLate);
            xdotool({"key", "Escape"});
            EXPECT_TRUE(pumpUntil([&] { return !window->isVisible(); }));
            setReading(true);
            xdotool({"key", "x"});
            auto first = next();
            EXPECT_EQ(first.event.characters, "x");
            EXPECT_TRUE(nothingMore());
        }
    }
}

// A click outside our open menu closes the menu and goes nowhere else: it is
// ours, also when it is read after the menu has closed on it.
TEST_F(X11EventMonitorTest, AClickThatClosesOurMenuIsOurs) {
    auto setReading = [&](bool reading) {
        for (auto* notifier : monitor_->findChildren<QSocketNotifier*>()) {
            notifier->setEnabled(reading);
        }
    };
    QMenu menu;
    menu.addAction("Settings…");
    menu.addAction("Quit");
    for (bool readLate : {false, true}) {
        SCOPED_TRACE(readLate ? "read late" : "read as it comes");
        menu.popup(QPoint(600, 30));
        ASSERT_TRUE(pumpUntil([&] { return menu.windowHandle() && menu.windowHandle()->isExposed(); }));
        setReading(!readLate);
        xdotool({"mousemove", "1200", "700", "click", "1"});
        EXPECT_TRUE(pumpUntil([&] { return !menu.isVisible(); }));
        setReading(true);
        xdotool({"mousemove", "1300", "700", "click", "1"});
        auto click = next();
        EXPECT_EQ(click.event.type, EventType::leftMouseDown);
        EXPECT_EQ(click.event.locationInWindow, (platform::Point{1300, screenHeight - 700}));
        EXPECT_TRUE(nothingMore());
    }
}

namespace {

// A server without RECORD. It also lacks XTEST, which goes with RECORD, so
// it is nested in a window of the test's display and takes its input from
// there, as a real device's.
class X11EventMonitorWithoutRecordTest : public X11EventMonitorTest {
protected:
    static constexpr int originX = 200;
    static constexpr int originY = 100;
    static constexpr int nestedWidth = 640;
    static constexpr int nestedHeight = 480;

    void SetUp() override {
        nested_ = std::make_unique<testing_support::ScopedNestedXServer>(originX, originY, nestedWidth, nestedHeight,
                                                                         "-extension RECORD");
        ASSERT_TRUE(nested_->running()) << "Xephyr (package xserver-xephyr) is needed";
        startMonitor(nested_->display().c_str(), nestedHeight);
        pointer_.focusFollowsPointer();
    }

    void TearDown() override {
        X11EventMonitorTest::TearDown();
        monitor_.reset();
        nested_.reset();
    }

    // xdotool arguments that put the pointer at a point of the nested screen.
    static QStringList moveTo(int x, int y) {
        return {"mousemove", QString::number(originX + x), QString::number(originY + y)};
    }

    std::unique_ptr<testing_support::ScopedNestedXServer> nested_;
    testing_support::X11FakePointer pointer_;
};

} // namespace

TEST_F(X11EventMonitorWithoutRecordTest, ClicksScrollsAndKeysArriveRawEachOnceInOrder) {
    EXPECT_EQ(monitor_->pointerRecord(), nullptr);
    EXPECT_FALSE(monitor_->recordsPointer());

    // Clicked while the loop stands still: read together, each once, in order.
    xdotool(moveTo(100, 200) + QStringList{"click", "1", "click", "3", "click", "2", "click", "1"});
    for (EventType expected :
         {EventType::leftMouseDown, EventType::rightMouseDown, EventType::otherMouseDown, EventType::leftMouseDown}) {
        auto click = next();
        EXPECT_EQ(click.kind, InputEvent::Kind::mouseClickDown);
        EXPECT_EQ(click.event.type, expected);
        EXPECT_EQ(click.event.locationInWindow, (platform::Point{100, nestedHeight - 200.0}));
    }

    xdotool({"click", "4", "click", "7"});
    auto up = next();
    EXPECT_EQ(up.kind, InputEvent::Kind::mouseScroll);
    EXPECT_GT(up.event.scrollingDeltaY, 5);
    auto left = next();
    EXPECT_EQ(left.kind, InputEvent::Kind::mouseScroll);
    EXPECT_LT(left.event.scrollingDeltaX, -5);

    xdotool({"key", "shift", "a", "super+alt+b"});
    auto plain = next();
    EXPECT_EQ(plain.kind, InputEvent::Kind::keyboardKeyDown);
    EXPECT_EQ(plain.event.characters, "a");
    EXPECT_TRUE(eventModifiers(plain.event).isEmpty());
    auto combined = next();
    EXPECT_EQ(combined.event.characters, "b");
    EXPECT_EQ(eventModifiers(combined.event), EventModifiers::control | EventModifiers::option);
    EXPECT_TRUE(nothingMore());
}

TEST_F(X11EventMonitorWithoutRecordTest, MotionWithAButtonHeldIsADrag) { checkDrag(pointer_, originX, originY); }

namespace {

// Ways the record can end under a running recording.
enum class RecordEnd {
    socketShutDown,  // its connection is gone, as when the server kills it
    contextFreed,    // another client frees its context: the data just ends
};

// Counts a notifier's activations.
class ActivationCounter : public QObject {
public:
    explicit ActivationCounter(QSocketNotifier* notifier) : notifier_(notifier) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ActivationCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::SockAct && notifier_ && watched == notifier_.data()) {
            ++count;
        }
        return false;
    }

private:
    QPointer<QSocketNotifier> notifier_;
};

void endRecord(RecordEnd how, int socket, std::uint32_t context) {
    if (how == RecordEnd::socketShutDown) {
        ASSERT_EQ(::shutdown(socket, SHUT_RDWR), 0);
        return;
    }
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    xcb_generic_error_t* error = xcb_request_check(other, xcb_record_free_context_checked(other, context));
    EXPECT_EQ(error, nullptr);
    std::free(error);
    xcb_disconnect(other);
}

class X11EventMonitorRecordEndTest : public X11EventMonitorTest, public ::testing::WithParamInterface<RecordEnd> {};

} // namespace

// Clicks made before the monitor can notice that the record has ended still
// arrive, each once; from then on pointer input comes raw, and the dead
// record's socket is no longer watched.
TEST_P(X11EventMonitorRecordEndTest, ClicksGoOnRawEachOnceAndTheEndedRecordIsLetGo) {
    ASSERT_TRUE(monitor_->recordsPointer());
    const platform::X11PointerRecord* record = monitor_->pointerRecord();
    ASSERT_NE(record, nullptr);
    const int socket = record->fileDescriptor();
    const std::uint32_t context = record->context();
    QPointer<QSocketNotifier> recordNotifier;
    for (auto* notifier : monitor_->findChildren<QSocketNotifier*>()) {
        if (notifier->socket() == socket) {
            recordNotifier = notifier;
        }
    }
    ASSERT_TRUE(recordNotifier);
    ActivationCounter activations(recordNotifier);

    xdotool({"mousemove", "100", "200", "click", "1"});
    EXPECT_EQ(next().event.locationInWindow, (platform::Point{100, screenHeight - 200}));

    endRecord(GetParam(), socket, context);
    activations.count = 0;
    xdotool({"mousemove", "300", "400", "click", "1", "click", "3"});
    for (EventType expected : {EventType::leftMouseDown, EventType::rightMouseDown}) {
        auto click = next();
        EXPECT_EQ(click.event.type, expected);
        EXPECT_EQ(click.event.locationInWindow, (platform::Point{300, screenHeight - 400}));
    }
    EXPECT_TRUE(pumpUntil([&] { return recordNotifier.isNull(); })) << "the ended record is still watched";
    EXPECT_LE(activations.count, 2);
    EXPECT_FALSE(monitor_->recordsPointer());
    EXPECT_EQ(monitor_->pointerRecord(), nullptr);

    xdotool({"mousemove", "500", "600", "click", "3"});
    auto after = next();
    EXPECT_EQ(after.event.type, EventType::rightMouseDown);
    EXPECT_EQ(after.event.locationInWindow, (platform::Point{500, screenHeight - 600}));
    testing_support::X11FakePointer pointer;
    checkDrag(pointer, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(, X11EventMonitorRecordEndTest,
                         ::testing::Values(RecordEnd::socketShutDown, RecordEnd::contextFreed),
                         [](const ::testing::TestParamInfo<RecordEnd>& info) {
                             return info.param == RecordEnd::socketShutDown ? "SocketShutDown" : "ContextFreed";
                         });
