#include "Services/CaptureScreen/CaptureScreenService.h"

#include "Shared/ScreenLookup.h"
#include "platform/Dispatch/Dispatch.h"

#include <algorithm>
#include <cmath>

// The one-shot screenshots of a display, a window or a screen region, their
// sizes, and the display lookups.

namespace {

using Case = CaptureScreenService::CaptureScreenError::Case;

// The display rule's whole-number scale: the integer part of the scale of
// the screen that shows the display, 2 when no screen shows it.
double displayScale(const platform::ShareableDisplay& display) {
    auto screen = screenFor(platform::ScreenCapture::shared().screens(), display);
    // At least 1: a zero factor would ask for 0x0, which means "own size".
    return screen ? std::max(1.0, std::trunc(screen->backingScaleFactor)) : 2.0;
}

platform::ScreenshotConfiguration configurationOfSize(platform::Size size) {
    platform::ScreenshotConfiguration configuration;
    // Sizes come from scales other clients can influence: keep each within
    // what an int holds before converting (0 falls back to the source's size).
    auto toInt = [](double value) {
        if (!std::isfinite(value) || value <= 0) {
            return 0;
        }
        return static_cast<int>(std::min(value, 32767.0));
    };
    configuration.width = toInt(size.width);
    configuration.height = toInt(size.height);
    configuration.showsCursor = false;
    return configuration;
}

} // namespace

// ---- sizes and lookups ----------------------------------------------------

platform::Size CaptureScreenService::windowCaptureSize(const platform::ShareableWindow& window) {
    auto main = platform::ScreenCapture::shared().mainScreen();
    double scale = main ? std::max(main->backingScaleFactor, 2.0) : 2.0;
    platform::Rect bounds = onScreenBounds(window);
    return {std::trunc(bounds.width * scale), std::trunc(bounds.height * scale)};
}

platform::Size CaptureScreenService::displayCaptureSize(const platform::ShareableDisplay& display) {
    double k = displayScale(display);
    return {display.width * k, display.height * k};
}

platform::Size CaptureScreenService::regionCaptureSize(const platform::ShareableDisplay& display,
                                                       const platform::Rect& selection) {
    double k = displayScale(display);
    return {std::trunc(selection.width) * k, std::trunc(selection.height) * k};
}

std::optional<platform::ShareableDisplay> CaptureScreenService::scDisplay(
    const std::vector<platform::ShareableDisplay>& displays, const platform::Screen& screen) {
    auto screens = platform::ScreenCapture::shared().screens();
    auto wanted = screenNumber(screen);
    for (const auto& display : displays) {
        if (screenNumber(screenFor(screens, display)) == wanted) {
            return display;
        }
    }
    return std::nullopt;
}

std::optional<platform::ShareableDisplay> CaptureScreenService::matchingSCDisplay(
    const std::vector<platform::ShareableDisplay>& displays, const Display& display) {
    std::string wanted = display.id();
    for (const auto& candidate : displays) {
        if (scDisplayIdentifier(candidate) == wanted) {
            return candidate;
        }
    }
    return std::nullopt;
}

// ---- screenshots ----------------------------------------------------------

void CaptureScreenService::captureWindowScreenshot(const platform::ShareableWindow& window, ScreenshotCompletion completion) {
    // Measuring the window asks the X server several times: that happens on a
    // worker, never on the calling (main) thread.
    platform::Dispatch::pool().async([window, completion = std::move(completion)]() mutable {
        platform::ScreenshotConfiguration configuration;
        try {
            configuration = configurationOfSize(windowCaptureSize(window));
        } catch (const std::exception&) {
            // A measure that fails is answered too: every request gets its
            // one answer, so a caller keeping its clicks in order is never
            // left waiting.
            completion({std::nullopt, std::current_exception()});
            return;
        }
        configuration.includeChildWindows = true;
        platform::ScreenCapture::shared().captureImage(
            platform::CaptureSource::window(window.windowID), configuration,
            [completion = std::move(completion)](platform::ScreenshotAnswer answer) {
                if (answer.error) {
                    completion({std::nullopt, std::make_exception_ptr(CaptureScreenError::windowScreenShot(*answer.error))});
                } else if (answer.image) {
                    completion({std::move(answer.image), nullptr});
                } else {
                    completion({std::nullopt, std::make_exception_ptr(CaptureScreenError(Case::noWindowImage))});
                }
            });
    });
}

void CaptureScreenService::captureDisplayScreenshot(const Display& display, ScreenshotCompletion completion) {
    platform::ScreenshotConfiguration configuration = configurationOfSize(displayCaptureSize(display.scDisplay));
    platform::ScreenCapture::shared().captureImage(
        platform::CaptureSource::display(display.scDisplay.displayID), configuration,
        [completion = std::move(completion)](platform::ScreenshotAnswer answer) {
            if (answer.error) {
                completion({std::nullopt, std::make_exception_ptr(CaptureScreenError::displayScreenShot(*answer.error))});
            } else if (answer.image) {
                completion({std::move(answer.image), nullptr});
            } else {
                completion({std::nullopt, std::make_exception_ptr(CaptureScreenError(Case::noDisplayImage))});
            }
        });
}

void CaptureScreenService::captureScreenRegion(const platform::ShareableContentAnswer& content,
                                               const platform::Rect& selection, const platform::Screen& screen,
                                               ScreenshotCompletion completion) {
    auto answerLater = [&completion](std::exception_ptr error) {
        // The answer never comes inside the call, as with a capture.
        platform::Dispatch::pool().async([completion = std::move(completion), error] { completion({std::nullopt, error}); });
    };
    if (content.error) {
        answerLater(std::make_exception_ptr(platform::PlatformError(*content.error)));
        return;
    }
    if (!content.content) {
        answerLater(std::make_exception_ptr(CaptureScreenError(Case::noDisplayImage)));
        return;
    }
    auto display = scDisplay(content.content->displays, screen);
    if (!display) {
        answerLater(std::make_exception_ptr(CaptureScreenError(Case::noDisplayImage)));
        return;
    }
    platform::ScreenshotConfiguration configuration = configurationOfSize(regionCaptureSize(*display, selection));
    configuration.sourceRect = selection;
    platform::ScreenCapture::shared().captureImage(
        platform::CaptureSource::display(display->displayID), configuration,
        [completion = std::move(completion)](platform::ScreenshotAnswer answer) {
            if (answer.error) {
                completion({std::nullopt, std::make_exception_ptr(platform::PlatformError(*answer.error))});
            } else if (answer.image) {
                completion({std::move(answer.image), nullptr});
            } else {
                completion({std::nullopt, std::make_exception_ptr(CaptureScreenError(Case::noDisplayImage))});
            }
        });
}
