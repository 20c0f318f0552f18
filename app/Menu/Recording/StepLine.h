#pragma once

#include "platform/Dispatch/AssertMain.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// The recording's steps in the order the user made them. Every input that may
// become a step (a click, a key, a scroll, a drag) takes its place in line
// when it is read, and places are handed on strictly in that order, whatever
// order their answers come in: a video step answers at once, a click when its
// screenshot comes back (a window is measured on the task pool before its
// grab is queued, and a backend may grab on several threads). An answer is
// held until every earlier place has been answered. A place that gives
// nothing (a failed screenshot) is given up, so it never holds later ones
// back. Every place must be answered once: the capture service calls each
// completion exactly once; giveUpWaiting() is the way out should one never
// come.
//
// Main thread only.
template <typename Answer>
class StepLine {
public:
    using Place = std::uint64_t;

    Place take() {
        platform::assertMain();
        return next_++;
    }

    // The answer of `place`, or none when it gives up its place. Returns the
    // answers now due, in input order. An answer for a place already passed
    // (given up by giveUpWaiting) is dropped.
    std::vector<Answer> arrive(Place place, std::optional<Answer> answer) {
        platform::assertMain();
        if (place < front_ || place >= next_) {
            return {};
        }
        held_.emplace(place, std::move(answer));
        std::vector<Answer> due;
        for (auto head = held_.find(front_); head != held_.end(); head = held_.find(front_)) {
            if (head->second) {
                due.push_back(std::move(*head->second));
            }
            held_.erase(head);
            ++front_;
        }
        return due;
    }

    // The answer `place` holds while an earlier place is still awaited;
    // none when it has none (not answered yet, gave nothing, or handed on).
    const Answer* held(Place place) const {
        auto found = held_.find(place);
        return found != held_.end() && found->second ? &*found->second : nullptr;
    }

    // True when every place taken has been answered and handed on.
    bool isEmpty() const { return front_ == next_; }

    // Empties the line at once: every place in input order, with its answer,
    // or none for a place whose answer has not come (it is given up, and an
    // answer that still comes for it is dropped). Places that gave nothing
    // are left out.
    std::vector<std::optional<Answer>> giveUpWaiting() {
        platform::assertMain();
        std::vector<std::optional<Answer>> rest;
        for (; front_ < next_; ++front_) {
            auto held = held_.find(front_);
            if (held == held_.end()) {
                rest.emplace_back();
            } else if (held->second) {
                rest.push_back(std::move(held->second));
            }
        }
        held_.clear();
        return rest;
    }

private:
    Place next_ = 0;
    Place front_ = 0;
    std::map<Place, std::optional<Answer>> held_;
};
