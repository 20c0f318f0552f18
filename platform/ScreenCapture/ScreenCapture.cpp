#include "platform/ScreenCapture/ScreenCapture.h"

#include "platform/Dispatch/Dispatch.h"

#include <mutex>

namespace platform {

ErrorObject screenCaptureError(long code, std::string description) {
    return ErrorObject{"ScreenCapture", code, std::move(description), {}};
}

namespace {

// Until the entry point installs the live backend nothing can be captured.
class NoScreenCapture : public ScreenCapture {
public:
    std::vector<Screen> screens() override { return {}; }
    std::optional<Screen> mainScreen() override { return std::nullopt; }
    CoordinateSpace coordinateSpace() override { return {}; }
    ShareableContentAnswer shareableContent(bool, bool) override {
        return {std::nullopt, screenCaptureError(ScreenCaptureErrorCode::noDisplayConnection, "no display connection")};
    }
    std::optional<std::vector<WindowListEntry>> windowList(unsigned) override { return std::nullopt; }
    ScreenshotAnswer takeScreenshot(const CaptureSource&, const ScreenshotConfiguration&) override {
        return {std::nullopt, screenCaptureError(ScreenCaptureErrorCode::noDisplayConnection, "no display connection")};
    }
    void captureImage(const CaptureSource& source, const ScreenshotConfiguration& configuration,
                      ScreenshotCompletion completion) override {
        Dispatch::pool().async([answer = takeScreenshot(source, configuration), completion = std::move(completion)] {
            completion(answer);
        });
    }
};

std::mutex& captureMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ScreenCapture>& sharedCapture() {
    static std::shared_ptr<ScreenCapture> capture = std::make_shared<NoScreenCapture>();
    return capture;
}

} // namespace

ScreenCapture& ScreenCapture::shared() { return *sharedPointer(); }

std::shared_ptr<ScreenCapture> ScreenCapture::sharedPointer() {
    std::lock_guard lock(captureMutex());
    return sharedCapture();
}

std::shared_ptr<ScreenCapture> ScreenCapture::install(std::shared_ptr<ScreenCapture> capture) {
    std::lock_guard lock(captureMutex());
    if (!capture) {
        capture = std::make_shared<NoScreenCapture>();
    }
    std::swap(sharedCapture(), capture);
    return capture;
}

} // namespace platform
