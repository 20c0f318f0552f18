#pragma once

#include "platform/Dispatch/AssertMain.h"
#include "platform/Notifications/NotificationCenter.h"
#include "platform/Observable/WrittenOn.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <vector>

namespace platform {

// A publish/subscribe channel of values that keeps no current value: a
// subscriber receives only the values sent after it subscribed.
//
// Thread rules: subscribe, unsubscribe (dropping the token) and send may be
// called from any thread. send() calls the subscribers on the sending thread,
// one after the other in the order they subscribed, outside the subject's
// lock (a subscriber may subscribe, unsubscribe or send again). A subscriber
// removed before its turn in a send is not called. Which thread sends is the
// owner's contract; a subject made with WrittenOn::mainThread checks it.
template <typename T>
class Subject {
public:
    using Subscriber = std::function<void(const T&)>;

    explicit Subject(WrittenOn sentOn = WrittenOn::ownersThread) : sentOn_(sentOn) {}
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    // The token removes the subscriber when destroyed; it may outlive the subject.
    [[nodiscard]] ObserverToken subscribe(Subscriber subscriber) {
        auto entry = std::make_shared<Entry>(Entry{std::move(subscriber), true});
        std::lock_guard lock(state_->mutex);
        state_->entries.push_back(entry);
        return ObserverToken([weakState = std::weak_ptr<State>(state_), weakEntry = std::weak_ptr<Entry>(entry)] {
            auto state = weakState.lock();
            auto entry = weakEntry.lock();
            if (!state || !entry) {
                return;
            }
            std::lock_guard lock(state->mutex);
            entry->alive = false;
            std::erase(state->entries, entry);
        });
    }

    void send(const T& value, std::source_location site = std::source_location::current()) const {
        if (sentOn_ == WrittenOn::mainThread) {
            assertMain(site);
        }
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard lock(state_->mutex);
            snapshot = state_->entries;
        }
        for (const auto& entry : snapshot) {
            bool alive;
            {
                std::lock_guard lock(state_->mutex);
                alive = entry->alive;
            }
            if (alive) {
                entry->subscriber(value);
            }
        }
    }

    std::size_t subscriberCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->entries.size();
    }

private:
    struct Entry {
        Subscriber subscriber;
        bool alive;
    };
    struct State {
        std::mutex mutex;
        std::vector<std::shared_ptr<Entry>> entries;
    };
    WrittenOn sentOn_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace platform
