#pragma once

#include "platform/ScreenCapture/FakeScreenCapture.h"

#include <memory>

namespace testing_support {

// Installs a FakeScreenCapture as the shared screen capture for the life of the object.
class ScopedFakeScreenCapture {
public:
    ScopedFakeScreenCapture() : fake_(std::make_shared<platform::FakeScreenCapture>()) {
        previous_ = platform::ScreenCapture::install(fake_);
    }
    ~ScopedFakeScreenCapture() { platform::ScreenCapture::install(previous_); }
    platform::FakeScreenCapture& fake() { return *fake_; }
    platform::FakeScreenCapture* operator->() { return fake_.get(); }

    // A screen of the given frame (points, bottom-left space), scale and number.
    static platform::Screen screen(platform::Rect frame, double scale, std::optional<std::int64_t> number,
                                   std::string name = "screen") {
        platform::Screen result;
        result.localizedName = std::move(name);
        result.frame = frame;
        result.backingScaleFactor = scale;
        result.deviceDescription.screenNumber = number;
        return result;
    }

private:
    std::shared_ptr<platform::FakeScreenCapture> fake_;
    std::shared_ptr<platform::ScreenCapture> previous_;
};

} // namespace testing_support
