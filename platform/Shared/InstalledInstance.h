#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// The process-wide instance of a platform role: the entry point installs the
// live one, tests install fakes. Callers on any thread may hold a plain
// reference from get() while another thread installs a replacement, so a
// replaced instance is kept alive for the rest of the process rather than
// destroyed under them.
template <typename T>
class InstalledInstance {
public:
    explicit InstalledInstance(std::shared_ptr<T> initial) : current_(std::move(initial)) {}

    T& get() {
        std::lock_guard lock(mutex_);
        return *current_;
    }

    std::shared_ptr<T> pointer() {
        std::lock_guard lock(mutex_);
        return current_;
    }

    // Installs the next instance and returns the one it replaces.
    std::shared_ptr<T> install(std::shared_ptr<T> next) {
        std::lock_guard lock(mutex_);
        std::swap(current_, next);
        if (next) {
            retired_.push_back(next);
        }
        return next;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<T> current_;
    std::vector<std::shared_ptr<T>> retired_;
};

} // namespace platform
