#include "platform/Events/PanelInputOwnership.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform {

namespace {

bool isDrag(const Event& event) {
    return event.type == EventType::leftMouseDragged || event.type == EventType::rightMouseDragged ||
           event.type == EventType::otherMouseDragged;
}

int buttonAnswered(ItemCall::Answers answers) {
    switch (answers) {
    case ItemCall::Answers::middleClick:
        return 2;
    case ItemCall::Answers::rightClick:
        return 1;
    default:
        return 0;
    }
}

// How far a press lies from where its call says the pointer was; 0 when the
// call says nothing of it.
double distance(const ItemCall& call, const Event& press) {
    if (!call.at) {
        return 0;
    }
    return std::max(std::abs(call.at->x - press.locationInWindow.x), std::abs(call.at->y - press.locationInWindow.y));
}

} // namespace

PanelInputOwnership::PanelInputOwnership(Hooks hooks) : hooks_(std::move(hooks)) {}

bool PanelInputOwnership::isPressOrScroll(const Event& event) {
    return event.type == EventType::leftMouseDown || event.type == EventType::rightMouseDown ||
           event.type == EventType::otherMouseDown || event.type == EventType::scrollWheel;
}

void PanelInputOwnership::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled_) {
        // Calls already read still take their presses.
        releaseAll();
        waiting_.clear();
    }
}

bool PanelInputOwnership::menuShows() const {
    if (!menuOpenedByHost_ && menuWindow_ == 0) {
        return false;
    }
    return hooks_.now() - menuOpenedAt_ < menuOpenLimit;
}

void PanelInputOwnership::drop(const Event& event) {
    if (isPressOrScroll(event)) {
        ownPressWindow_ = event.windowNumber;
    }
}

void PanelInputOwnership::input(const Event& event, bool onPanel) {
    if (!enabled_) {
        hooks_.deliver(event);
        return;
    }
    if (menuShows()) {
        drop(event);
        return;
    }
    if (isDrag(event)) {
        if (!held_.empty()) {
            held_.push_back({event, false});
        } else if (!(ownPressWindow_ && *ownPressWindow_ == event.windowNumber)) {
            hooks_.deliver(event);
        }
        return;
    }
    if (isPressOrScroll(event) && onPanel) {
        forgetOldCalls();
        auto call = std::find_if(waiting_.begin(), waiting_.end(), [&](const WaitingCall& waiting) {
            return !waiting.call.at && answers(waiting.call, event, false);
        });
        if (call != waiting_.end()) {
            waiting_.erase(call);
            drop(event);
            return;
        }
        for (auto& waiting : waiting_) {
            waiting.pressHeld = waiting.pressHeld || answers(waiting.call, event, false);
        }
        held_.push_back({event, true});
        releasedSince_.reset();
        if (event.type != EventType::scrollWheel) {
            Event& press = held_.back().event;
            press.heldPress = ++lastHeldPress_;
            if (hooks_.held) {
                hooks_.held(press);
            }
        }
        return;
    }
    releaseAll();
    if (isPressOrScroll(event)) {
        ownPressWindow_.reset();
    }
    hooks_.deliver(event);
}

bool PanelInputOwnership::answers(const ItemCall& call, const Event& press, bool whateverButtonAndPlace) {
    const bool notch = press.type == EventType::scrollWheel;
    if (notch != (call.answers == ItemCall::Answers::scroll)) {
        return false;
    }
    if (whateverButtonAndPlace || notch) {
        return true;
    }
    return press.buttonNumber == buttonAnswered(call.answers) && distance(call, press) <= callReach;
}

bool PanelInputOwnership::claim(const ItemCall& call, bool whateverButtonAndPlace) {
    // The nearest press the call answers, of these the one made last; when
    // button and place do not count, the one made last.
    auto best = held_.end();
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it->press && answers(call, it->event, whateverButtonAndPlace) &&
            (best == held_.end() || whateverButtonAndPlace ||
             distance(call, it->event) <= distance(call, best->event))) {
            best = it;
        }
    }
    if (best == held_.end()) {
        return false;
    }
    // The press and the drags it led go.
    auto last = best + 1;
    while (last != held_.end() && !last->press) {
        ++last;
    }
    ownPressWindow_ = best->event.windowNumber;
    const std::uint64_t withdrawn = best->event.heldPress;
    held_.erase(best, last);
    if (held_.empty()) {
        releasedSince_.reset();
    }
    if (withdrawn != 0 && hooks_.withdrawn) {
        hooks_.withdrawn(withdrawn);
    }
    return true;
}

void PanelInputOwnership::called(const ItemCall& call) {
    forgetOldCalls();
    if (call.at) {
        // Its press may still be behind a neighbour's already held: the
        // choice waits until the held presses are about to go on.
        const bool pressHeld = std::any_of(held_.begin(), held_.end(),
                                           [&](const Held& held) { return held.press && answers(call, held.event, false); });
        waiting_.push_back({call, hooks_.now(), pressHeld});
    } else if (!claim(call, false)) {
        waiting_.push_back({call, hooks_.now()});
    }
}

void PanelInputOwnership::forgetOldCalls() {
    const TimePoint now = hooks_.now();
    std::erase_if(waiting_, [&](const WaitingCall& waiting) {
        return !waiting.pressHeld && now - waiting.readAt > callLead;
    });
}

void PanelInputOwnership::claimForWaitingCalls() {
    forgetOldCalls();
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        const bool claimed = claim(it->call, false) || claim(it->call, true);
        // A call whose press was held has had its turn: that press goes now.
        it = claimed || it->pressHeld ? waiting_.erase(it) : it + 1;
    }
}

void PanelInputOwnership::menuCall() {
    const TimePoint now = hooks_.now();
    const bool sameShow = menuShows() || (lastMenuCall_ && now - *lastMenuCall_ < menuCallsOfOneShow);
    lastMenuCall_ = now;
    if (!sameShow) {
        called({.answers = ItemCall::Answers::rightClick, .at = std::nullopt});
    }
    if (menuWindow_ == 0 && lonelyMenuWindow_ != 0 && now - lonelyMenuWindowAt_ <= menuWindowWait) {
        menuWindow_ = std::exchange(lonelyMenuWindow_, 0);
        menuOpenedAt_ = now;
    }
}

void PanelInputOwnership::signal(HostSignal signal, std::uint32_t window) {
    const TimePoint now = hooks_.now();
    switch (signal) {
    case HostSignal::itemCalled:
        called({});
        break;
    case HostSignal::menuAboutToShow:
        menuCall();
        break;
    case HostSignal::menuOpened:
        menuCall();
        if (!menuOpenedByHost_) {
            menuOpenedByHost_ = true;
            menuOpenedAt_ = now;
        }
        break;
    case HostSignal::menuClosed:
        menuOpenedByHost_ = false;
        menuWindow_ = 0;
        lastMenuCall_.reset();
        break;
    case HostSignal::menuWindowShown:
        if (menuWindow_ == 0 && lastMenuCall_ && now - *lastMenuCall_ <= menuWindowWait) {
            menuWindow_ = window;
            menuOpenedAt_ = now;
        } else if (menuWindow_ == 0) {
            lonelyMenuWindow_ = window;
            lonelyMenuWindowAt_ = now;
        }
        break;
    case HostSignal::menuWindowHidden:
        if (window == menuWindow_) {
            menuWindow_ = 0;
            // The next showing claims its press again.
            lastMenuCall_.reset();
        }
        if (window == lonelyMenuWindow_) {
            lonelyMenuWindow_ = 0;
        }
        break;
    }
}

void PanelInputOwnership::signal(HostSignal signal, const ItemCall& call) {
    if (signal == HostSignal::itemCalled) {
        called(call);
    } else {
        this->signal(signal);
    }
}

void PanelInputOwnership::releaseFront() {
    ownPressWindow_.reset();
    hooks_.deliver(held_.front().event);
    held_.pop_front();
    while (!held_.empty() && !held_.front().press) {
        hooks_.deliver(held_.front().event);
        held_.pop_front();
    }
}

void PanelInputOwnership::releaseAll() {
    claimForWaitingCalls();
    while (!held_.empty()) {
        releaseFront();
    }
    releasedSince_.reset();
}

void PanelInputOwnership::check() {
    if (held_.empty()) {
        return;
    }
    const TimePoint now = hooks_.now();
    if (hooks_.buttonHeld()) {
        releasedSince_.reset();
        return;
    }
    if (!releasedSince_) {
        releasedSince_ = now;
    }
    if (now - *releasedSince_ >= releaseHold) {
        // Every press held by now was made before that release.
        releaseAll();
    }
}

std::optional<PanelInputOwnership::TimePoint> PanelInputOwnership::nextCheck() const {
    if (held_.empty()) {
        return std::nullopt;
    }
    if (!releasedSince_) {
        return hooks_.now() + buttonPoll;
    }
    return *releasedSince_ + releaseHold;
}

} // namespace platform
