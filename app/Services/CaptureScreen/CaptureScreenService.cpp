#include "Services/CaptureScreen/CaptureScreenService.h"

#include "CaptureTypeSelection/ScreenLookup.h"
#include "Services/CaptureScreen/SCDisplay+Extension.h"
#include "platform/Dispatch/Dispatch.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

using Case = CaptureScreenService::CaptureScreenError::Case;

std::string describeCase(Case value) {
    switch (value) {
    case Case::windowScreenShot:
        return "windowScreenShot";
    case Case::displayScreenShot:
        return "displayScreenShot";
    case Case::noDisplayImage:
        return "noDisplayImage";
    case Case::noWindowImage:
        return "noWindowImage";
    }
    return {};
}

// The display rule's whole-number scale: the integer part of the scale of
// the screen that shows the display, 2 when no screen shows it.
double displayScale(const platform::ShareableDisplay& display) {
    auto screen = screenFor(platform::ScreenCapture::shared().screens(), display);
    return screen ? std::trunc(screen->backingScaleFactor) : 2.0;
}

platform::ScreenshotConfiguration configurationOfSize(platform::Size size) {
    platform::ScreenshotConfiguration configuration;
    configuration.width = static_cast<int>(size.width);
    configuration.height = static_cast<int>(size.height);
    configuration.showsCursor = false;
    return configuration;
}

} // namespace

CaptureScreenService::CaptureScreenError::CaptureScreenError(Case value)
    : case_(value), description_("CaptureScreenService.CaptureScreenError." + describeCase(value)) {}

CaptureScreenService::CaptureScreenError CaptureScreenService::CaptureScreenError::windowScreenShot(platform::ErrorObject error) {
    CaptureScreenError result(Case::windowScreenShot);
    result.description_ += ": " + error.description;
    result.platformError_ = std::move(error);
    return result;
}

CaptureScreenService::CaptureScreenError CaptureScreenService::CaptureScreenError::displayScreenShot(platform::ErrorObject error) {
    CaptureScreenError result(Case::displayScreenShot);
    result.description_ += ": " + error.description;
    result.platformError_ = std::move(error);
    return result;
}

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
    platform::ScreenshotConfiguration configuration = configurationOfSize(windowCaptureSize(window));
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

// ---- image treatment ------------------------------------------------------

std::optional<platform::Image> CaptureScreenService::nsImage(const platform::Image& image) {
    if (image.isNull()) {
        return std::nullopt;
    }
    try {
        // Drawn at its own size with no interpolation, every pixel lands on
        // exactly one pixel: the redraw is a packed copy.
        return image.copy();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<platform::FilterImage> CaptureScreenService::applyFilter(
    const platform::FilterImage& image, platform::ImageFilter& filter,
    const std::map<std::string, platform::ImageFilter::Value>& parameters) {
    filter.setValue(platform::inputImageKey, image);
    for (const auto& [key, value] : parameters) {
        filter.setValue(key, value);
    }
    return filter.outputImage();
}

platform::FilterImage CaptureScreenService::enhanceImage(const platform::FilterImage& image) {
    using platform::FilterVector;
    using Parameters = std::map<std::string, platform::ImageFilter::Value>;
    struct Step {
        std::optional<platform::ImageFilter> filter;
        Parameters parameters;
    };
    Step steps[] = {
        {platform::ImageFilter::named("CIColorControls"), {{platform::inputSaturationKey, 1.01}}},
        {platform::ImageFilter::named("CISharpenLuminance"), {}},
        {platform::ImageFilter::named("CIExposureAdjust"), {{platform::inputEVKey, 0.11}}},
        {platform::ImageFilter::named("CIColorMatrix"),
         {{"inputRVector", FilterVector{0.96, 0, 0, 0}},
          {"inputGVector", FilterVector{0, 1, 0, 0}},
          {"inputBVector", FilterVector{0, 0, 0.95, 0}},
          {"inputAVector", FilterVector{0, 0, 0, 1}}}},
    };
    platform::FilterImage current = image;
    for (auto& step : steps) {
        if (!step.filter) {
            continue;
        }
        if (auto output = applyFilter(current, *step.filter, step.parameters)) {
            current = std::move(*output);
        }
    }
    return current;
}

std::optional<platform::Image> CaptureScreenService::enhancedScreenshot(const platform::Image& captured) {
    auto redrawn = nsImage(captured);
    if (!redrawn) {
        return std::nullopt;
    }
    platform::FilterImage enhanced = enhanceImage(platform::FilterImage(std::move(*redrawn)));
    return platform::FilterContext().render(enhanced, enhanced.extent());
}
