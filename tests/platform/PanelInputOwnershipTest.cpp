#include "platform/Events/PanelInputOwnership.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using platform::Event;
using platform::EventType;
using platform::HostSignal;
using platform::ItemCall;
using platform::PanelInputOwnership;
using namespace std::chrono_literals;

namespace {

// Places by name: spots on the panel (our icon, the icon next to it,
// another applet, the empty panel), an ordinary application window, and
// pop-up menus (ours and another applet's). Calls say where the pointer was
// by the same names; "elsewhere" is a place no press is near (a host
// counting in other units).
struct Place {
    std::uint32_t window;
    platform::Point at;
};
const std::map<std::string, Place> places = {
    {"icon", {10, {1880, 12}}},     {"neighbour", {10, {1856, 12}}},  {"applet", {10, {1800, 12}}},
    {"empty", {10, {400, 12}}},
    {"app", {20, {600, 500}}},      {"menu", {30, {1800, 200}}},      {"applet-menu", {31, {1700, 200}}},
    {"elsewhere", {0, {940, 540}}},
};
const std::uint32_t panelWindow = 10;

struct Step {
    enum Kind {
        press,
        rightPress,
        scroll,
        drag,
        key,
        call,
        scrollCall,
        aboutToShow,
        opened,
        closed,
        mapped,
        unmapped,
        wait,
        expect
    };
    Kind kind;
    // press/drag/scroll/call: the place; key: the key's text; mapped/unmapped: a menu window;
    // expect: what has gone on so far, space-separated.
    std::string what;
    // wait: how long, with a button held or not.
    std::chrono::milliseconds duration{0};
    bool buttonHeld = false;
};

Step press(std::string place) { return {Step::press, std::move(place)}; }
Step rightPress(std::string place) { return {Step::rightPress, std::move(place)}; }
Step scroll(std::string place) { return {Step::scroll, std::move(place)}; }
Step drag(std::string place) { return {Step::drag, std::move(place)}; }
Step key(std::string text) { return {Step::key, std::move(text)}; }
// Activate, with where the host says the pointer was.
Step call(std::string place = "icon") { return {Step::call, std::move(place)}; }
Step scrollCall() { return {Step::scrollCall, {}}; }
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
    // What went on to the recording by the end, every hold run out: each
    // input with the place it was made at.
    std::string delivered;
};

class Harness {
public:
    Harness()
        : ownership_({.now = [this] { return now_; },
                      .buttonHeld = [this] { return buttonHeld_; },
                      .deliver =
                          [this](const Event& event) {
                              delivered_.push_back(describe(event));
                              if (event.heldPress != 0) {
                                  told_.push_back("on:" + heldPlaces_[event.heldPress]);
                              }
                          },
                      .held =
                          [this](const Event& press) {
                              heldPlaces_[press.heldPress] = placeOf(press);
                              told_.push_back("held:" + placeOf(press));
                          },
                      .withdrawn = [this](std::uint64_t press) { told_.push_back("withdrawn:" + heldPlaces_[press]); }}) {
        ownership_.setEnabled(true);
    }

    void run(const Step& step) {
        switch (step.kind) {
        case Step::press:
        case Step::rightPress:
        case Step::scroll:
        case Step::drag: {
            const Place& place = places.at(step.what);
            Event event;
            event.type = step.kind == Step::press        ? EventType::leftMouseDown
                         : step.kind == Step::rightPress ? EventType::rightMouseDown
                         : step.kind == Step::scroll     ? EventType::scrollWheel
                                                         : EventType::leftMouseDragged;
            event.buttonNumber = step.kind == Step::rightPress ? 1 : 0;
            event.windowNumber = place.window;
            event.locationInWindow = place.at;
            ownership_.input(event, place.window == panelWindow);
            break;
        }
        case Step::key: {
            Event event;
            event.type = EventType::keyDown;
            event.characters = step.what;
            event.windowNumber = places.at("app").window;
            ownership_.input(event, false);
            break;
        }
        case Step::call:
            ownership_.signal(HostSignal::itemCalled, ItemCall{.answers = ItemCall::Answers::leftClick, .at = places.at(step.what).at});
            break;
        case Step::scrollCall:
            ownership_.signal(HostSignal::itemCalled, ItemCall{.answers = ItemCall::Answers::scroll, .at = std::nullopt});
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
            ownership_.signal(HostSignal::menuWindowShown, places.at(step.what).window);
            break;
        case Step::unmapped:
            ownership_.signal(HostSignal::menuWindowHidden, places.at(step.what).window);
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

    std::string delivered() const { return joined(delivered_); }
    // What held-press monitors heard, and the held presses that went on.
    std::string told() const { return joined(told_); }

    PanelInputOwnership& ownership() { return ownership_; }

private:
    static std::string joined(const std::vector<std::string>& items) {
        std::string text;
        for (const auto& item : items) {
            text += (text.empty() ? "" : " ") + item;
        }
        return text;
    }
    static std::string placeOf(const Event& event) {
        std::string place = "?";
        for (const auto& [name, where] : places) {
            if (where.window == event.windowNumber && where.at == event.locationInWindow) {
                place = name;
            }
        }
        return place;
    }
    static std::string describe(const Event& event) {
        if (event.type == EventType::keyDown) {
            return "key:" + event.characters;
        }
        const std::string place = placeOf(event);
        const char* kind = event.type == EventType::scrollWheel        ? "scroll:"
                           : event.type == EventType::leftMouseDragged ? "drag:"
                           : event.type == EventType::rightMouseDown   ? "right:"
                                                                       : "click:";
        return kind + place;
    }

    PanelInputOwnership::TimePoint now_{std::chrono::seconds(1000)};
    bool buttonHeld_ = false;
    std::vector<std::string> delivered_;
    std::vector<std::string> told_;
    std::map<std::uint64_t, std::string> heldPlaces_;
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
        Case{"PressThenHostCall", {press("icon"), wait(80ms, true), wait(30ms), call(), press("app")}, "click:app"},
        Case{"HostCallReadBeforeItsPress", {call(), press("icon"), wait(1s), press("app")}, "click:app"},
        Case{"ScrollThenHostCall", {scroll("icon"), scrollCall(), scroll("app")}, "scroll:app"},
        Case{"DoubleClickOnTheIcon", {press("icon"), call(), press("icon"), call()}, ""},
        Case{"DragOnTheIconFollowsItsPress", {press("icon"), drag("icon"), wait(200ms, true), wait(30ms), call()}, ""},
        // Another applet (or the panel's own menu): held until its button
        // has been up a moment, then a step; a long press waits for its release.
        Case{"PressOnAnotherApplet",
             {press("applet"), wait(poll + hold - 1ms), expect(""), wait(1ms), expect("click:applet")},
             "click:applet"},
        Case{"LongPressOnAnotherApplet",
             {press("applet"), wait(3s, true), expect(""), wait(hold - 1ms), expect(""), wait(poll + 1ms),
              expect("click:applet")},
             "click:applet"},
        Case{"AppletPressThenAClickElsewhereGoesAtOnceInOrder",
             {press("applet"), press("app"), expect("click:applet click:app")},
             "click:applet click:app"},
        Case{"AppletPressThenAKey", {press("applet"), key("a"), expect("click:applet key:a")}, "click:applet key:a"},
        Case{"AppletsOwnMenuStaysTheUsers",
             {press("applet"), mapped("applet-menu"), wait(100ms), press("applet-menu"), key("x")},
             "click:applet click:applet-menu key:x"},
        // A press elsewhere on the panel and one on our icon both held: the
        // call takes the icon's, whichever came first and in whatever order
        // the call and the icon's press are read; the other goes on with its
        // own place.
        Case{"AppletThenOurIconTheCallClaimsOurs",
             {press("applet"), wait(50ms), press("icon"), call(), wait(hold + 100ms), press("app")},
             "click:applet click:app"},
        Case{"OurIconThenAppletTheCallClaimsOurs",
             {press("icon"), wait(50ms), press("applet"), call(), wait(hold + 100ms), press("app")},
             "click:applet click:app"},
        // Read before both presses, the call still tells ours from the one
        // on the icon next to it, made just before or just after.
        Case{"TheCallReadBeforeItsPressLeavesTheNeighboursPressBeforeIt",
             {call(), press("neighbour"), press("icon"), wait(hold + 100ms), press("app")},
             "click:neighbour click:app"},
        Case{"TheCallReadBeforeItsPressLeavesTheNeighboursPressAfterIt",
             {call(), press("icon"), press("neighbour"), wait(hold + 100ms), press("app")},
             "click:neighbour click:app"},
        // Read between the two presses, it waits for the press read after
        // it: ours may be that one.
        Case{"TheCallReadBetweenTheNeighboursPressAndOurs",
             {press("neighbour"), call(), press("icon"), wait(hold + 100ms), press("app")},
             "click:neighbour click:app"},
        Case{"TheCallReadBetweenOurPressAndTheNeighbours",
             {press("icon"), call(), press("neighbour"), wait(hold + 100ms), press("app")},
             "click:neighbour click:app"},
        Case{"TheCallReadBeforeItsPressWhileAnEmptyPanelPressIsHeld",
             {press("empty"), wait(200ms), call(), expect(""), press("icon"), expect(""), wait(hold + 100ms),
              expect("click:empty"), press("app")},
             "click:empty click:app"},
        Case{"TheMenuCallReadBeforeItsRightPressWhileAPanelPressIsHeld",
             {press("empty"), wait(200ms), aboutToShow(), rightPress("icon"), mapped("menu"), key("Escape"),
              unmapped("menu"), wait(hold + 100ms)},
             "click:empty"},
        // A host that answers another button than usual (xfce4-panel's "menu
        // is primary" shows the menu on a left click), or says where the
        // pointer was in other units: the call still takes the press made
        // last before the held presses go on.
        Case{"TheMenuOnALeftClick",
             {press("empty"), wait(200ms), press("icon"), aboutToShow(), mapped("menu"), key("Escape"),
              unmapped("menu"), wait(hold + 100ms)},
             "click:empty"},
        Case{"ACallThatSaysAnotherPlace",
             {press("empty"), wait(200ms), call("elsewhere"), press("icon"), wait(hold + 100ms), press("app")},
             "click:empty click:app"},
        // Our menu in the panel, as xfce4-panel shows it: AboutToShow and a
        // pop-up window, no menu events. Keys, greyed rows and the press or
        // key that closes it are ours; the menu window may map before the
        // call is read.
        Case{"KeysWhileOurMenuShows",
             {rightPress("icon"), aboutToShow(), mapped("menu"), key("Down"), key("Escape"), unmapped("menu"),
              key("a")},
             "key:a"},
        Case{"MenuWindowReadBeforeTheCall",
             {rightPress("icon"), mapped("menu"), aboutToShow(), press("menu"), press("menu"), unmapped("menu"),
              press("app")},
             "click:app"},
        Case{"ThePressThatClosesOurMenu",
             {rightPress("icon"), aboutToShow(), mapped("menu"), press("app"), unmapped("menu"), press("app")},
             "click:app"},
        Case{"ARightClickOnOurIconWhileOurMenuShows",
             {rightPress("icon"), aboutToShow(), mapped("menu"), rightPress("icon"), unmapped("menu"),
              rightPress("icon"), aboutToShow(), mapped("menu"), key("Escape"), unmapped("menu")},
             ""},
        // Hosts that say when the menu opens and closes (KDE Plasma, GNOME's
        // AppIndicator extension); a call that belongs to a showing claims no
        // second press.
        Case{"MenuEventsOpenedAndClosed",
             {rightPress("icon"), aboutToShow(), opened(), press("app"), key("Escape"), closed(), key("a"),
              wait(hold), press("applet")},
             "key:a click:applet"},
        Case{"TheSecondCallOfOneShowingClaimsNoLaterPress",
             {rightPress("icon"), aboutToShow(), opened(), closed(), wait(2s), press("applet")},
             "click:applet"}),
    [](const auto& info) { return info.param.name; });

// Each press held on a panel is told as it is read, with the number it
// goes on with later, or that number is withdrawn when a call finds the
// press ours; notches are not told.
TEST(PanelInputOwnershipHeldPressTest, AHeldPressIsToldThenGoesOnOrIsWithdrawn) {
    Harness harness;
    for (const auto& step : {press("applet"), press("icon"), scroll("applet"), call(), wait(hold + 100ms)}) {
        harness.run(step);
    }
    EXPECT_EQ(harness.told(), "held:applet held:icon withdrawn:icon on:applet");
    EXPECT_EQ(harness.delivered(), "click:applet scroll:applet");
}

TEST(PanelInputOwnershipOffTest, EveryInputGoesOnAtOnceWhenOurItemIsNotInAPanel) {
    std::vector<EventType> delivered;
    PanelInputOwnership ownership({.now = [] { return PanelInputOwnership::TimePoint{}; },
                                   .buttonHeld = [] { return false; },
                                   .deliver = [&](const Event& event) { delivered.push_back(event.type); },
                                   .held = nullptr,
                                   .withdrawn = nullptr});
    ownership.signal(HostSignal::menuOpened);
    Event press;
    ownership.input(press, true);
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_FALSE(ownership.nextCheck());
}

} // namespace
