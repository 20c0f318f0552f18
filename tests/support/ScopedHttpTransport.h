#pragma once

#include "platform/Http/FakeHttpTransport.h"

#include <memory>

namespace testing_support {

// Installs a scripted transport as the process's HTTP transport for the life
// of the object: script answers by path, then read the requests sent.
//
//   ScopedHttpTransport http;
//   http->answer("/extension/start", platform::FakeHttpTransport::Answer::json(201, R"({"data":{"demo":{"id":"d1"}}})"));
//   ... run the code under test ...
//   auto sent = http->requests("/extension/start");
class ScopedHttpTransport {
public:
    ScopedHttpTransport() : fake_(std::make_shared<platform::FakeHttpTransport>()) {
        previous_ = platform::HttpTransport::install(fake_);
    }
    ~ScopedHttpTransport() { platform::HttpTransport::install(previous_); }
    ScopedHttpTransport(const ScopedHttpTransport&) = delete;
    ScopedHttpTransport& operator=(const ScopedHttpTransport&) = delete;

    platform::FakeHttpTransport& fake() { return *fake_; }
    platform::FakeHttpTransport* operator->() { return fake_.get(); }

private:
    std::shared_ptr<platform::FakeHttpTransport> fake_;
    std::shared_ptr<platform::HttpTransport> previous_;
};

} // namespace testing_support
