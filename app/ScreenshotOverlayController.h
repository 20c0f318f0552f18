#pragma once

#include "FlowWindows.h"
#include "Shared/ScreenEnvironment.h"
#include "Menu/Screenshot/ScreenshotHandler.h"

#include "platform/Data/Data.h"
#include "platform/ScreenCapture/Screen.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

// The region-screenshot flow's windows and hand-off: one overlay per screen;
// the first result closes them all, and a screenshot taken is uploaded for
// the signed-in profile. A screenshot that cannot be uploaded (no profile to
// upload for, a failed upload, an identifier that names no screenshot) is
// told to the navigation, which leaves the uploading screen for home and says
// so there: the user is never left waiting on an upload that has ended.
class ScreenshotOverlayController : public std::enable_shared_from_this<ScreenshotOverlayController> {
public:
    // The overlay of one screen, shown by the factory; the completion may be
    // called on any thread.
    using OverlayCompletion = std::function<void(std::optional<platform::Data>)>;
    using OverlayWindow =
        std::function<QWidget*(const ScreenEnvironment&, const platform::Screen&, double delay, OverlayCompletion)>;
    // Hears the uploaded screenshot's identifier and the screenshot's number
    // (MenuBarItemNavigation::currentScreenshot() when it began), on the
    // uploader's thread: false when the identifier names no screenshot,
    // which then counts as not uploaded.
    using Uploaded = std::function<bool(const std::string& identifier, std::uint64_t screenshot)>;

    // `environment` outlives the controller (its owner holds both).
    static std::shared_ptr<ScreenshotOverlayController> make(const ScreenEnvironment& environment,
                                                             OverlayWindow overlayWindow, Uploaded uploaded);

    // The overlays of the navigation's current screenshot.
    void show(double delay);
    // Any thread: the result of screenshot `screenshot`.
    void handleResult(std::uint64_t screenshot, std::optional<platform::Data> data);
    // Any thread: the overlays close on the main queue.
    void close();

    const FlowWindows& windows() const { return windows_; }

private:
    ScreenshotOverlayController(const ScreenEnvironment& environment, OverlayWindow overlayWindow, Uploaded uploaded)
        : environment_(environment), overlayWindow_(std::move(overlayWindow)), uploaded_(std::move(uploaded)) {}

    const ScreenEnvironment& environment_;
    OverlayWindow overlayWindow_;
    Uploaded uploaded_;
    ScreenshotHandler uploader_;
    FlowWindows windows_;
};
