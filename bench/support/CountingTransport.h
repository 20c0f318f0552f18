#pragma once

#include "platform/Http/HttpTransport.h"

#include <condition_variable>
#include <memory>
#include <mutex>

// The live transport, counting finished exchanges (answered or not) so a
// benchmark child knows when its uploads, which run on the task pool, are over.
class CountingTransport : public platform::HttpTransport {
public:
    explicit CountingTransport(std::shared_ptr<platform::HttpTransport> inner) : inner_(std::move(inner)) {}

    platform::HttpResponse send(const platform::HttpRequest& request) override {
        try {
            auto response = inner_->send(request);
            finished(response.statusCode == 200);
            return response;
        } catch (...) {
            finished(false);
            throw;
        }
    }

    // Waits for the `count`th exchange; true when every one so far got a 200.
    bool waitFor(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ >= count; });
        return failures_ == 0;
    }

private:
    void finished(bool ok) {
        std::lock_guard lock(mutex_);
        ++finished_;
        failures_ += ok ? 0 : 1;
        changed_.notify_all();
    }

    std::shared_ptr<platform::HttpTransport> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int finished_ = 0;
    int failures_ = 0;
};
