#include "Services/CaptureScreen/CaptureScreenService.h"

#include "platform/Dispatch/Dispatch.h"
#include "platform/Imaging/PngEncoder.h"

#include <mutex>
#include <new>

// The treatment every uploaded screenshot gets: a redraw, four filters and a
// render. No state; any thread.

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
    // A packed picture is its own redraw (the filters only read it): the
    // copy is made only for a view with a longer stride.
    bool packed = !captured.isNull() && captured.stride() == static_cast<std::size_t>(captured.width()) * 4;
    auto redrawn = packed ? std::optional<platform::Image>(captured) : nsImage(captured);
    if (!redrawn) {
        return std::nullopt;
    }
    platform::FilterImage enhanced = enhanceImage(platform::FilterImage(std::move(*redrawn)));
    return platform::FilterContext().render(enhanced, enhanced.extent());
}

void CaptureScreenService::prepareScreenshots() {
    platform::ScreenCapture::shared().prepareScreenshots();
    static std::once_flag tablesMade;
    std::call_once(tablesMade, [] {
        platform::Dispatch::pool().async([] {
            enhancedScreenshot(platform::Image(1, 1));
            try {
                platform::preparePngEncoder();
            } catch (const std::exception&) {
                // No memory now: the first encoding tries again.
            }
        });
    });
}
