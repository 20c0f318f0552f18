#include "platform/Events/PanelInputOwnership.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using platform::Event;
using platform::EventType;
using platform::HostSignal;
using platform::PanelInputOwnership;
using namespace std::chrono_literals;

namespace {

// Windows by name: the panel, an ordinary application window, and pop-up
// menus (ours and another applet's).
const std::map<std::string, std::uint32_t> windows = {{"panel", 10}, {"app", 20}, {"menu", 30}, {"applet-menu", 31}};

struct Step {
    enum Kind { press, rightPress, scroll, drag, key, call, aboutToShow, opened, closed, mapped, unmapped, wait, expect };
    Kind kind;
    // press/drag/scroll: the window's name; key: the key's text; mapped/unmapped: a menu window;
    // expect: what has gone on so far, space-separated.
    std::string what;
    // wait: how long, with a button held or not.
    std::chrono::milliseconds duration{0};
    bool buttonHeld = false;
};

Step press(std::string window) { return {Step::press, std::move(window)}; }
Step rightPress(std::string window) { return {Step::rightPress, std::move(window)}; }
Step scroll(std::string window) { return {Step::scroll, std::move(window)}; }
Step drag(std::string window) { return {Step::drag, std::move(window)}; }
Step key(std::string text) { return {Step::key, std::move(text)}; }
Step call() { return {Step::call, {}}; }
Step aboutToShow() { return {Step::aboutToShow, {}}; }
Step opened() { return {Step::opened, {}}; }
Step closed() { return {Step::closed, {}}; }
Step mapped(std::string window) { return {Step::mapped, std::move(window)}; }
Step unmapped(std::string window) { return {Step::unmapped, std::move(window)}; }
Step wait(std::chrono::milliseconds duration, bool held = false) { return {Step::wait, {}, duration, held}; }
Step expect(std::string delivered) { return {Step::expect, std::move(delivered)}; }

struct Case {
    std::string name;
    std::vector<Step> steps;
    // What went on to the recording by the end, every hold run out.
    std::string delivered;
};

class Harness {
public:
    Harness()
        : ownership_({.now = [this] { return now_; },
                      .buttonHeld = [this] { return buttonHeld_; },
                      .deliver = [this](const Event& event) { delivered_.push_back(describe(event)); }}) {
        ownership_.setEnabled(true);
    }

    void run(const Step& step) {
        switch (step.kind) {
        case Step::press:
        case Step::rightPress:
        case Step::scroll:
        case Step::drag: {
            Event event;
            event.type = step.kind == Step::press        ? EventType::leftMouseDown
                         : step.kind == Step::rightPress ? EventType::rightMouseDown
                         : step.kind == Step::scroll     ? EventType::scrollWheel
                                                         : EventType::leftMouseDragged;
            event.windowNumber = windows.at(step.what);
            ownership_.input(event, step.what == "panel");
            break;
        }
        case Step::key: {
            Event event;
            event.type = EventType::keyDown;
            event.characters = step.what;
            event.windowNumber = windows.at("app");
            ownership_.input(event, false);
            break;
        }
        case Step::call:
            ownership_.signal(HostSignal::itemCalled);
            break;
        case Step::aboutToShow:
            ownership_.signal(HostSignal::menuAboutToShow);
            break;
        case Step::opened:
            ownership_.signal(HostSignal::menuOpened);
            break;
        case Step::closed:
            ownership_.signal(HostSignal::menuClosed);
            break;
        case Step::mapped:
            ownership_.signal(HostSignal::menuWindowShown, windows.at(step.what));
            break;
        case Step::unmapped:
            ownership_.signal(HostSignal::menuWindowHidden, windows.at(step.what));
            break;
        case Step::wait:
            buttonHeld_ = step.buttonHeld;
            advance(step.duration);
            break;
        case Step::expect:
            EXPECT_EQ(delivered(), step.what);
            break;
        }
    }

    // Moves the clock on, running the checks that fall due on the way as
    // the caller's timer would.
    void advance(std::chrono::milliseconds duration) {
        const auto end = now_ + duration;
        while (auto due = ownership_.nextCheck()) {
            if (*due > end) {
                break;
            }
            now_ = std::max(now_, *due);
            ownership_.check();
        }
        now_ = end;
    }

    std::string delivered() const {
        std::string text;
        for (const auto& item : delivered_) {
            text += (text.empty() ? "" : " ") + item;
        }
        return text;
    }

    PanelInputOwnership& ownership() { return ownership_; }

private:
    static std::string describe(const Event& event) {
        if (event.type == EventType::keyDown) {
            return "key:" + event.characters;
        }
        std::string window;
        for (const auto& [name, number] : windows) {
            if (number == event.windowNumber) {
                window = name;
            }
        }
        const char* kind = event.type == EventType::scrollWheel        ? "scroll:"
                           : event.type == EventType::leftMouseDragged ? "drag:"
                           : event.type == EventType::rightMouseDown   ? "right:"
                                                                       : "click:";
        return kind + window;
    }

    PanelInputOwnership::TimePoint now_{std::chrono::seconds(1000)};
    bool buttonHeld_ = false;
    std::vector<std::string> delivered_;
    PanelInputOwnership ownership_;
};

class PanelInputOwnershipTest : public ::testing::TestWithParam<Case> {};

TEST_P(PanelInputOwnershipTest, OnlyTheUsersInputGoesOnInOrder) {
    Harness harness;
    for (const auto& step : GetParam().steps) {
        harness.run(step);
    }
    // Whatever is still held runs out.
    harness.advance(10s);
    EXPECT_EQ(harness.delivered(), GetParam().delivered);
    EXPECT_FALSE(harness.ownership().holding());
}

const auto hold = PanelInputOwnership::releaseHold;
// The button is seen up at the first poll after the release.
const auto poll = PanelInputOwnership::buttonPoll;

INSTANTIATE_TEST_SUITE_P(
    Orders, PanelInputOwnershipTest,
    ::testing::Values(
        // Our icon: the host's call comes after the press (on its release),
        // or is read before it.
        Case{"PressThenHostCall", {press("panel"), wait(80ms, true), wait(30ms), call(), press("app")}, "click:app"},
        Case{"HostCallReadBeforeItsPress", {call(), press("panel"), wait(1s), press("app")}, "click:app"},
        Case{"ScrollThenHostCall", {scroll("panel"), call(), scroll("app")}, "scroll:app"},
        Case{"DoubleClickOnTheIcon", {press("panel"), call(), press("panel"), call()}, ""},
        Case{"DragOnTheIconFollowsItsPress", {press("panel"), drag("panel"), wait(200ms, true), call()}, ""},
        // Another applet (or the panel's own menu): held until its button
        // has been up a moment, then a step; a long press waits for its release.
        Case{"PressOnAnotherApplet",
             {press("panel"), wait(poll + hold - 1ms), expect(""), wait(1ms), expect("click:panel")},
             "click:panel"},
        Case{"LongPressOnAnotherApplet",
             {press("panel"), wait(3s, true), expect(""), wait(hold - 1ms), expect(""), wait(poll + 1ms),
              expect("click:panel")},
             "click:panel"},
        Case{"AppletPressThenAClickElsewhereGoesAtOnceInOrder",
             {press("panel"), press("app"), expect("click:panel click:app")},
             "click:panel click:app"},
        Case{"AppletPressThenAKey", {press("panel"), key("a"), expect("click:panel key:a")}, "click:panel key:a"},
        Case{"AppletThenOurIconTheCallClaimsTheLatest",
             {press("panel"), wait(50ms), press("panel"), call(), wait(hold + 100ms), press("app")},
             "click:panel click:app"},
        Case{"AppletsOwnMenuStaysTheUsers",
             {press("panel"), mapped("applet-menu"), wait(100ms), press("applet-menu"), key("x")},
             "click:panel click:applet-menu key:x"},
        // Our menu in the panel, as xfce4-panel shows it: AboutToShow and a
        // pop-up window, no menu events. Keys, greyed rows and the press or
        // key that closes it are ours; the menu window may map before the
        // call is read.
        Case{"KeysWhileOurMenuShows",
             {rightPress("panel"), aboutToShow(), mapped("menu"), key("Down"), key("Escape"), unmapped("menu"),
              key("a")},
             "key:a"},
        Case{"MenuWindowReadBeforeTheCall",
             {rightPress("panel"), mapped("menu"), aboutToShow(), press("menu"), press("menu"), unmapped("menu"),
              press("app")},
             "click:app"},
        Case{"ThePressThatClosesOurMenu",
             {rightPress("panel"), aboutToShow(), mapped("menu"), press("app"), unmapped("menu"), press("app")},
             "click:app"},
        Case{"ARightClickOnOurIconWhileOurMenuShows",
             {rightPress("panel"), aboutToShow(), mapped("menu"), rightPress("panel"), unmapped("menu"),
              rightPress("panel"), aboutToShow(), mapped("menu"), key("Escape"), unmapped("menu")},
             ""},
        // Hosts that say when the menu opens and closes (KDE Plasma, GNOME's
        // AppIndicator extension); a call that belongs to a showing claims no
        // second press.
        Case{"MenuEventsOpenedAndClosed",
             {rightPress("panel"), aboutToShow(), opened(), press("app"), key("Escape"), closed(), key("a"),
              wait(hold), press("panel")},
             "key:a click:panel"},
        Case{"TheSecondCallOfOneShowingClaimsNoLaterPress",
             {rightPress("panel"), aboutToShow(), opened(), closed(), wait(2s), press("panel")},
             "click:panel"}),
    [](const auto& info) { return info.param.name; });

TEST(PanelInputOwnershipOffTest, EveryInputGoesOnAtOnceWhenOurItemIsNotInAPanel) {
    std::vector<EventType> delivered;
    PanelInputOwnership ownership({.now = [] { return PanelInputOwnership::TimePoint{}; },
                                   .buttonHeld = [] { return false; },
                                   .deliver = [&](const Event& event) { delivered.push_back(event.type); }});
    ownership.signal(HostSignal::menuOpened);
    Event press;
    ownership.input(press, true);
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_FALSE(ownership.nextCheck());
}

} // namespace
