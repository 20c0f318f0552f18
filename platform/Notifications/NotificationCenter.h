#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct Notification {
    std::string name;
    std::any object;
    std::map<std::string, std::any> userInfo;
};

// Removes its observer when destroyed (or on reset()).
class ObserverToken {
public:
    ObserverToken() = default;
    explicit ObserverToken(std::function<void()> remove) : remove_(std::move(remove)) {}
    ObserverToken(ObserverToken&& other) noexcept : remove_(std::exchange(other.remove_, nullptr)) {}
    ObserverToken& operator=(ObserverToken&& other) noexcept {
        if (this != &other) {
            reset();
            remove_ = std::exchange(other.remove_, nullptr);
        }
        return *this;
    }
    ~ObserverToken() { reset(); }
    void reset() {
        if (auto remove = std::exchange(remove_, nullptr)) {
            remove();
        }
    }
    explicit operator bool() const { return static_cast<bool>(remove_); }

private:
    std::function<void()> remove_;
};

// In-process notifications by name. post() runs the observers on the posting
// thread, in the order they were added; an observer removed before its turn
// is not called. Removing an observer does not wait for a call already
// running on another thread: observers that may be posted to from other
// threads capture what they use by shared or weak pointer.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    [[nodiscard]] ObserverToken addObserver(const std::string& name, Observer observer);
    void post(const std::string& name, std::any object = {}, std::map<std::string, std::any> userInfo = {});

    static NotificationCenter& defaultCenter();

private:
    struct Entry {
        std::uint64_t id;
        std::string name;
        std::shared_ptr<Observer> observer;
        std::shared_ptr<bool> alive;
    };
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<Entry>> entries_ = std::make_shared<std::vector<Entry>>();
    std::uint64_t nextId_ = 0;
};

} // namespace platform
