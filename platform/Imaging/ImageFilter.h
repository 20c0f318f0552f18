#pragma once

#include "platform/Geometry/Geometry.h"
#include "platform/Imaging/Image.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// Four components, as the colour matrix takes its rows.
struct FilterVector {
    double x = 0, y = 0, z = 0, w = 0;
    friend bool operator==(const FilterVector&, const FilterVector&) = default;
};

// One step of a filter chain, with every parameter filled in.
namespace FilterStage {
struct ColorControls {
    double saturation = 1.0;
    double brightness = 0.0;
    double contrast = 1.0;
};
struct SharpenLuminance {
    double sharpness = 0.4;
    double radius = 1.69;
};
struct ExposureAdjust {
    double ev = 0.0;
};
struct ColorMatrix {
    FilterVector r{1, 0, 0, 0};
    FilterVector g{0, 1, 0, 0};
    FilterVector b{0, 0, 1, 0};
    FilterVector a{0, 0, 0, 1};
    FilterVector bias{0, 0, 0, 0};
};
} // namespace FilterStage
using Stage = std::variant<FilterStage::ColorControls, FilterStage::SharpenLuminance, FilterStage::ExposureAdjust,
                           FilterStage::ColorMatrix>;

// An image to be filtered: a source picture and the filter steps laid on it.
// Nothing is computed until a FilterContext renders it; the steps are then
// run in linear light, in floating point, fused into as few passes as the
// steps allow (per-pixel steps never need a pass of their own).
class FilterImage {
public:
    FilterImage() = default;
    explicit FilterImage(Image source);

    bool isNull() const { return source_.isNull(); }
    // The rectangle the image covers, in pixels.
    Rect extent() const { return {0, 0, double(source_.width()), double(source_.height())}; }
    const Image& source() const { return source_; }
    const std::vector<Stage>& stages() const { return stages_; }
    FilterImage applying(Stage stage) const;

private:
    Image source_;
    std::vector<Stage> stages_;
};

// A named filter with its parameters; its output is its input image with the
// filter's step laid on it. Keys are those of the filters it stands for
// ("inputImage", "inputSaturation", "inputEV", "inputRVector", ...); a key
// the filter does not know is ignored.
class ImageFilter {
public:
    using Value = std::variant<double, FilterVector, FilterImage>;

    // "CIColorControls", "CISharpenLuminance", "CIExposureAdjust" or
    // "CIColorMatrix"; none for any other name.
    static std::optional<ImageFilter> named(std::string_view name);

    void setValue(const std::string& key, const Value& value);
    // None while no input image is set.
    std::optional<FilterImage> outputImage() const;

private:
    explicit ImageFilter(Stage stage) : stage_(std::move(stage)) {}
    Stage stage_;
    std::optional<FilterImage> input_;
};

// The standard parameter keys.
inline constexpr const char* inputImageKey = "inputImage";
inline constexpr const char* inputSaturationKey = "inputSaturation";
inline constexpr const char* inputBrightnessKey = "inputBrightness";
inline constexpr const char* inputContrastKey = "inputContrast";
inline constexpr const char* inputSharpnessKey = "inputSharpness";
inline constexpr const char* inputRadiusKey = "inputRadius";
inline constexpr const char* inputEVKey = "inputEV";

// Renders filter images into pictures.
class FilterContext {
public:
    // The part `area` (pixels, clipped to the extent) of the image with every
    // step applied; none when nothing can be rendered (an empty image or area,
    // or no memory for it).
    std::optional<Image> render(const FilterImage& image, const Rect& area) const;
    // Renders into linear-light straight-alpha RGBA floats, for inspection.
    std::vector<float> renderLinear(const FilterImage& image) const;
};

// sRGB transfer: 8-bit encoded value to linear light and back (rounded).
float srgbToLinear(std::uint8_t value);
std::uint8_t linearToSrgb(float linear);

} // namespace platform
