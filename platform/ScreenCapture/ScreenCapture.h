#pragma once

#include "platform/Imaging/Image.h"
#include "platform/Reporter/ErrorObject.h"
#include "platform/ScreenCapture/Coordinates.h"
#include "platform/ScreenCapture/Screen.h"
#include "platform/ScreenCapture/ShareableContent.h"
#include "platform/ScreenCapture/WindowIcon.h"
#include "platform/ScreenCapture/WindowList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// What a screenshot shows: a whole display or one window.
struct CaptureSource {
    enum class Kind { display, window };
    Kind kind = Kind::display;
    std::uint32_t id = 0;  // displayID or windowID

    static CaptureSource display(std::uint32_t displayID) { return {Kind::display, displayID}; }
    static CaptureSource window(std::uint32_t windowID) { return {Kind::window, windowID}; }
    friend bool operator==(const CaptureSource&, const CaptureSource&) = default;
};

// How a screenshot is taken.
struct ScreenshotConfiguration {
    // Output size in pixels; 0 takes the grab's own size. A grab of another
    // size is scaled to fit.
    int width = 0;
    int height = 0;
    // Display sources only: the part to take, in points in the display's own
    // space (origin at its top left). Absent: the whole display.
    std::optional<Rect> sourceRect;
    bool showsCursor = false;
    bool includeChildWindows = true;
    friend bool operator==(const ScreenshotConfiguration&, const ScreenshotConfiguration&) = default;
};

// A screenshot's answer: an image, an error, or (as the platform may answer)
// neither. Never both.
struct ScreenshotAnswer {
    std::optional<Image> image;
    std::optional<ErrorObject> error;
};
using ScreenshotCompletion = std::function<void(ScreenshotAnswer)>;

// Screens, capture displays and windows, the window list and one-shot
// screenshots of the desktop. All calls may be made from any thread.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // The screens, the primary screen (the one at the origin) first.
    virtual std::vector<Screen> screens() = 0;
    // The screen of the window that has the keyboard focus; the primary screen
    // when that cannot be told; none without screens.
    virtual std::optional<Screen> mainScreen() = 0;
    // The arithmetic between root pixels and the two point spaces, for the
    // screens as they are now.
    virtual CoordinateSpace coordinateSpace() = 0;

    // The displays and windows that can be captured. Blocks; call off the main thread.
    virtual ShareableContentAnswer shareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly) = 0;
    // The window server's window list, front to back (WindowListOption bits);
    // none when the list cannot be read.
    virtual std::optional<std::vector<WindowListEntry>> windowList(unsigned options) = 0;

    // Takes a screenshot at once, on the calling thread.
    virtual ScreenshotAnswer takeScreenshot(const CaptureSource& source, const ScreenshotConfiguration& configuration) = 0;
    // Takes a screenshot off the calling thread; the completion runs exactly
    // once, on a worker thread, never inside this call.
    virtual void captureImage(const CaptureSource& source, const ScreenshotConfiguration& configuration,
                              ScreenshotCompletion completion) = 0;

    // Makes ahead what the first screenshot would otherwise make on its way
    // (memory shared with the window server, its pages), so the first one is
    // as quick as the ones after it. Returns at once. Nothing by default.
    virtual void prepareScreenshots() {}
    // Makes ahead what the first screenshot of a window would wait for on
    // its way (its own pixmap, drawn once by its client), so the first click
    // of a window recording is answered as quickly as later ones. Returns at
    // once. Nothing by default.
    virtual void prepareWindow(std::uint32_t windowID) { (void)windowID; }

    // The icon of a window, the picture nearest pixelSize × pixelSize pixels.
    // Blocks; call off the main thread. Nothing known by default.
    virtual WindowIcon windowIcon(std::uint32_t windowID, int pixelSize) {
        (void)windowID;
        (void)pixelSize;
        return {};
    }

    // The process's screen capture; the entry point installs the live one.
    // Until then there are no screens, no content and every screenshot fails.
    static ScreenCapture& shared();
    static std::shared_ptr<ScreenCapture> sharedPointer();
    static std::shared_ptr<ScreenCapture> install(std::shared_ptr<ScreenCapture> capture);
};

// The error a backend answers with when it cannot do what was asked.
ErrorObject screenCaptureError(long code, std::string description);

// Codes of screenCaptureError.
namespace ScreenCaptureErrorCode {
constexpr long noDisplayConnection = 1;
constexpr long noSuchDisplay = 2;
constexpr long noSuchWindow = 3;
constexpr long grabFailed = 4;
constexpr long emptyArea = 5;
} // namespace ScreenCaptureErrorCode

} // namespace platform
