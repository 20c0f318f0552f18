/*
 * Keeps the process-wide ScreenCapture in an InstalledInstance. It starts with a backend that has
 * no screens and fails every capture. install swaps in a live backend, and installing null puts a
 * failing one back.
 */
#include "platform/ScreenCapture/ScreenCapture.h"

#include "platform/Shared/InstalledInstance.h"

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
        // Even an immediate failure is delivered through the pool, so the completion never runs
        // inside captureImage.
        Dispatch::pool().async([answer = takeScreenshot(source, configuration), completion = std::move(completion)] {
            completion(answer);
        });
    }
};

InstalledInstance<ScreenCapture>& sharedCapture() {
    // Allocated once and never deleted, so the instance stays usable during static destruction.
    static auto* instance = new InstalledInstance<ScreenCapture>(std::make_shared<NoScreenCapture>());
    return *instance;
}

} // namespace

ScreenCapture& ScreenCapture::shared() { return sharedCapture().get(); }

std::shared_ptr<ScreenCapture> ScreenCapture::sharedPointer() { return sharedCapture().pointer(); }

std::shared_ptr<ScreenCapture> ScreenCapture::install(std::shared_ptr<ScreenCapture> capture) {
    // Null is never installed; the failing backend takes its place.
    if (!capture) {
        capture = std::make_shared<NoScreenCapture>();
    }
    return sharedCapture().install(std::move(capture));
}

} // namespace platform
