#pragma once

#include "platform/Dispatch/AssertMain.h"
#include "platform/Observable/Subject.h"
#include "platform/Observable/WrittenOn.h"

#include <mutex>
#include <source_location>
#include <utility>

namespace platform {

// A value that tells its subscribers about every write, even a write of a
// value equal to the current one (views redraw on every write).
//
// Thread rules: the owner writes on one thread (a value made with
// WrittenOn::mainThread checks that it is the main one), so subscribers run
// there, after the new value is in place; subscribing does not replay the
// current value. Reading is safe from any thread (the value is guarded by a
// lock).
template <typename T>
class Published {
public:
    explicit Published(T initial = T{}, WrittenOn writtenOn = WrittenOn::ownersThread)
        : value_(std::move(initial)), writtenOn_(writtenOn) {}
    explicit Published(WrittenOn writtenOn) : Published(T{}, writtenOn) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value, std::source_location site = std::source_location::current()) {
        if (writtenOn_ == WrittenOn::mainThread) {
            assertMain(site);
        }
        {
            std::lock_guard lock(mutex_);
            value_ = value;
        }
        changes_.send(value);
    }

    // Called with each value written from now on.
    [[nodiscard]] ObserverToken subscribe(typename Subject<T>::Subscriber subscriber) {
        return changes_.subscribe(std::move(subscriber));
    }

private:
    mutable std::mutex mutex_;
    T value_;
    const WrittenOn writtenOn_;
    Subject<T> changes_;
};

} // namespace platform
