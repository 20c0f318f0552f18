#pragma once

#include "platform/Dispatch/AssertMain.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// Screenshot answers handed on in the order of the clicks that asked for
// them. A click takes its place in line at mouse-down; its answer may come
// back before an earlier click's (a window is measured on the task pool
// before its grab is queued, and a backend may grab on several threads), and
// is held until every earlier place has been answered. A place whose
// screenshot failed or gave nothing is given up, so it never holds later
// ones back. Every place must be answered once: the capture service calls
// each completion exactly once.
//
// Main thread only.
template <typename Answer>
class ScreenshotLine {
public:
    using Place = std::uint64_t;

    Place take() {
        platform::assertMain();
        return next_++;
    }

    // The answer of `place`, or none when it gives up its place. Returns the
    // answers now due, in click order.
    std::vector<Answer> arrive(Place place, std::optional<Answer> answer) {
        platform::assertMain();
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

private:
    Place next_ = 0;
    Place front_ = 0;
    std::map<Place, std::optional<Answer>> held_;
};
