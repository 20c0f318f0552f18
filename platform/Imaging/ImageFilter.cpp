/*
 * Connects the named-filter interface to the renderers. An ImageFilter holds one Stage and an
 * optional input. setValue routes each key to the active stage's fields, and outputImage appends
 * that stage to a copy of the input's step list, so the earlier FilterImage is unchanged.
 * FilterContext::render clips the area and allocates the result, then uses the fused one-pass path
 * when the steps allow it and otherwise FilterProgram. Running out of memory or failing to start a
 * thread yields no image.
 */
#include "platform/Imaging/ImageFilter.h"

#include "platform/Imaging/FilterArithmetic.h"
#include "platform/Imaging/FilterProgram.h"
#include "platform/Imaging/FusedChain.h"

#include <new>
#include <system_error>

namespace platform {
namespace {

double number(const ImageFilter::Value& value, double fallback) {
    // A value of the wrong kind leaves the field as it was: setting inputSaturation to a
    // FilterVector keeps 1.0.
    const double* n = std::get_if<double>(&value);
    return n ? *n : fallback;
}

FilterVector vector(const ImageFilter::Value& value, const FilterVector& fallback) {
    const FilterVector* v = std::get_if<FilterVector>(&value);
    return v ? *v : fallback;
}

} // namespace

// Looks up the decoded value of the byte in a precomputed table instead of evaluating the transfer
// curve.
float srgbToLinear(std::uint8_t value) { return filtering::decodeTable()[value]; }

std::uint8_t linearToSrgb(float linear) { return filtering::encode(linear, filtering::encodeTable().data()); }

FilterImage::FilterImage(Image source) : source_(std::move(source)) {}

FilterImage FilterImage::applying(Stage stage) const {
    // Copying duplicates the step list, while the source Image copy shares its pixels.
    FilterImage result = *this;
    result.stages_.push_back(std::move(stage));
    return result;
}

std::optional<ImageFilter> ImageFilter::named(std::string_view name) {
    if (name == "CIColorControls") {
        return ImageFilter(FilterStage::ColorControls{});
    }
    if (name == "CISharpenLuminance") {
        return ImageFilter(FilterStage::SharpenLuminance{});
    }
    if (name == "CIExposureAdjust") {
        return ImageFilter(FilterStage::ExposureAdjust{});
    }
    if (name == "CIColorMatrix") {
        return ImageFilter(FilterStage::ColorMatrix{});
    }
    return std::nullopt;
}

void ImageFilter::setValue(const std::string& key, const Value& value) {
    // inputImage is handled before the stage. A value that is not a FilterImage is dropped and
    // leaves the stage untouched.
    if (key == inputImageKey) {
        if (const auto* image = std::get_if<FilterImage>(&value)) {
            input_ = *image;
        }
        return;
    }
    // Dispatches on the active stage. A key that names no field of that stage matches none of the
    // tests and changes nothing.
    std::visit(
        [&](auto& stage) {
            using T = std::decay_t<decltype(stage)>;
            if constexpr (std::is_same_v<T, FilterStage::ColorControls>) {
                if (key == inputSaturationKey) stage.saturation = number(value, stage.saturation);
                if (key == inputBrightnessKey) stage.brightness = number(value, stage.brightness);
                if (key == inputContrastKey) stage.contrast = number(value, stage.contrast);
            } else if constexpr (std::is_same_v<T, FilterStage::SharpenLuminance>) {
                if (key == inputSharpnessKey) stage.sharpness = number(value, stage.sharpness);
                if (key == inputRadiusKey) stage.radius = number(value, stage.radius);
            } else if constexpr (std::is_same_v<T, FilterStage::ExposureAdjust>) {
                if (key == inputEVKey) stage.ev = number(value, stage.ev);
            } else {
                if (key == "inputRVector") stage.r = vector(value, stage.r);
                if (key == "inputGVector") stage.g = vector(value, stage.g);
                if (key == "inputBVector") stage.b = vector(value, stage.b);
                if (key == "inputAVector") stage.a = vector(value, stage.a);
                if (key == "inputBiasVector") stage.bias = vector(value, stage.bias);
            }
        },
        stage_);
}

std::optional<FilterImage> ImageFilter::outputImage() const {
    if (!input_ || input_->isNull()) {
        return std::nullopt;
    }
    return input_->applying(stage_);
}

std::optional<Image> FilterContext::render(const FilterImage& image, const Rect& area) const {
    // The area is clipped first. static_cast<int> then truncates any fractional edges toward zero,
    // so a maxX of 40.7 becomes 40.
    Rect clipped = area.intersection(image.extent());
    if (image.isNull() || clipped.isEmpty()) {
        return std::nullopt;
    }
    try {
        int x0 = static_cast<int>(clipped.x), y0 = static_cast<int>(clipped.y);
        int x1 = static_cast<int>(clipped.maxX()), y1 = static_cast<int>(clipped.maxY());
        // allocate leaves the pixels unset, so the result depends on the render path writing the
        // whole area.
        Image result = Image::allocate(x1 - x0, y1 - y0);
        // When the steps fuse, FilterProgram is never built.
        if (auto chain = filtering::fusedChain(image)) {
            filtering::renderFused(*chain, image.source(), x0, y0, x1, y1, result);
            return result;
        }
        filtering::FilterProgram(image).render(x0, y0, x1, y1, result);
        return result;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::system_error&) {
        // No thread could be started: the image is not rendered.
        return std::nullopt;
    }
}

std::vector<float> FilterContext::renderLinear(const FilterImage& image) const {
    if (image.isNull()) {
        return {};
    }
    // Nothing is caught here, so any exception from FilterProgram reaches the caller.
    return filtering::FilterProgram(image).renderLinear();
}

} // namespace platform
