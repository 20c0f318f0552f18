#include "platform/Events/PanelInputOwnership.h"

#include <utility>

namespace platform {

namespace {

bool isDrag(const Event& event) {
    return event.type == EventType::leftMouseDragged || event.type == EventType::rightMouseDragged ||
           event.type == EventType::otherMouseDragged;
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
        releaseAll();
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
        if (unclaimedCall_ && hooks_.now() - *unclaimedCall_ <= callLead) {
            unclaimedCall_.reset();
            drop(event);
            return;
        }
        held_.push_back({event, true});
        releasedSince_.reset();
        return;
    }
    releaseAll();
    if (isPressOrScroll(event)) {
        ownPressWindow_.reset();
    }
    hooks_.deliver(event);
}

bool PanelInputOwnership::claimLatestPress() {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        if (!it->press) {
            continue;
        }
        // The press and the drags it led go.
        auto first = std::prev(it.base());
        auto last = first + 1;
        while (last != held_.end() && !last->press) {
            ++last;
        }
        ownPressWindow_ = first->event.windowNumber;
        held_.erase(first, last);
        if (held_.empty()) {
            releasedSince_.reset();
        }
        return true;
    }
    return false;
}

void PanelInputOwnership::menuCall() {
    const TimePoint now = hooks_.now();
    const bool sameShow = menuShows() || (lastMenuCall_ && now - *lastMenuCall_ < menuCallsOfOneShow);
    lastMenuCall_ = now;
    if (!sameShow && !claimLatestPress()) {
        unclaimedCall_ = now;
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
        if (!claimLatestPress()) {
            unclaimedCall_ = now;
        }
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
