/*
 * Keeps named observer entries in a list behind a mutex. Each token's removal closure holds only
 * weak pointers to that mutex and list, so a token that outlives the center does nothing. post()
 * copies the matching entries under the lock and calls them unlocked.
 */
#include "platform/Notifications/NotificationCenter.h"

#include <algorithm>

namespace platform {

ObserverToken NotificationCenter::addObserver(const std::string& name, Observer observer) {
    std::lock_guard lock(*mutex_);
    auto id = nextId_++;
    auto alive = std::make_shared<bool>(true);
    // The observer sits behind a shared pointer, so every copy that post() makes shares one
    // callable.
    entries_->push_back(Entry{id, name, std::make_shared<Observer>(std::move(observer)), alive});
    std::weak_ptr<std::mutex> weakMutex = mutex_;
    std::weak_ptr<std::vector<Entry>> weakEntries = entries_;
    return ObserverToken([weakMutex, weakEntries, id, alive] {
        auto mutex = weakMutex.lock();
        auto entries = weakEntries.lock();
        if (!mutex || !entries) {
            return;
        }
        std::lock_guard lock(*mutex);
        *alive = false;
        std::erase_if(*entries, [id](const Entry& entry) { return entry.id == id; });
    });
}

void NotificationCenter::post(const std::string& name, std::any object, std::map<std::string, std::any> userInfo) {
    std::vector<Entry> matching;
    {
        std::lock_guard lock(*mutex_);
        std::copy_if(entries_->begin(), entries_->end(), std::back_inserter(matching),
                     [&](const Entry& entry) { return entry.name == name; });
    }
    Notification notification{name, std::move(object), std::move(userInfo)};
    // Each entry's alive flag is read under the lock just before its call, so an observer removed
    // earlier in this post is skipped.
    for (const auto& entry : matching) {
        bool alive;
        {
            std::lock_guard lock(*mutex_);
            alive = *entry.alive;
        }
        if (alive) {
            (*entry.observer)(notification);
        }
    }
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

} // namespace platform
