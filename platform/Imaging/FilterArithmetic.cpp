/*
 * Builds the sRGB decode and encode tables once, on first use, as function-local statics whose
 * initialisation the language makes thread-safe. It also turns each per-pixel filter step into an
 * Affine, and each sharpening radius into a normalised blur kernel.
 */
#include "platform/Imaging/FilterArithmetic.h"

#include <cmath>

namespace platform::filtering {

const std::array<float, 256>& decodeTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int i = 0; i < 256; ++i) {
            double c = i / 255.0;
            // Level i is taken as i/255 and passed through the sRGB decoding curve, so level 0
            // gives 0 and level 255 gives 1.
            values[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return values;
    }();
    return table;
}

const std::vector<std::uint8_t>& encodeTable() {
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> values(encodeSteps + 1);
        for (int i = 0; i <= encodeSteps; ++i) {
            // Entry i is the linear value i/encodeSteps run through the sRGB encoding curve, then
            // clamped and rounded to a byte. encode() picks the nearest entry; for example, linear
            // 0.5 gives 0.5·16383 + 0.5 = 8192, so it reads entry 8192.
            double l = double(i) / encodeSteps;
            double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
            values[i] = static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
        }
        return values;
    }();
    return table;
}

Affine affineOf(const FilterStage::ColorControls& s) {
    // Saturation mixes each channel with the luminance, then brightness adds
    // and contrast stretches around middle grey.
    Affine saturation;
    float k = static_cast<float>(s.saturation);
    const float luma[3] = {lumaR, lumaG, lumaB};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Each row is (1 − k)·luma + k·identity. With k = 1 colour is left alone, and with k =
            // 0 every channel becomes the luminance; the alpha row stays identity.
            saturation.m[row][column] = (1 - k) * luma[column] + (row == column ? k : 0.0f);
        }
    }
    Affine brightnessContrast;
    float contrast = static_cast<float>(s.contrast);
    for (int row = 0; row < 3; ++row) {
        brightnessContrast.m[row][row] = contrast;
        // The result is out = contrast·(c + brightness − 0.5) + 0.5, so brightness 0 with contrast
        // 1 gives the identity.
        brightnessContrast.m[row][4] = (static_cast<float>(s.brightness) - 0.5f) * contrast + 0.5f;
    }
    return brightnessContrast.after(saturation);
}

Affine affineOf(const FilterStage::ExposureAdjust& s) {
    Affine result;
    // Scales r, g and b by 2^ev, so ev = 1 doubles them and ev = −1 halves them; alpha keeps its
    // identity row.
    float factor = static_cast<float>(std::exp2(s.ev));
    for (int row = 0; row < 3; ++row) {
        result.m[row][row] = factor;
    }
    return result;
}

Affine affineOf(const FilterStage::ColorMatrix& s) {
    Affine result;
    const FilterVector* rows[4] = {&s.r, &s.g, &s.b, &s.a};
    const double bias[4] = {s.bias.x, s.bias.y, s.bias.z, s.bias.w};
    for (int row = 0; row < 4; ++row) {
        result.m[row][0] = static_cast<float>(rows[row]->x);
        result.m[row][1] = static_cast<float>(rows[row]->y);
        result.m[row][2] = static_cast<float>(rows[row]->z);
        result.m[row][3] = static_cast<float>(rows[row]->w);
        result.m[row][4] = static_cast<float>(bias[row]);
    }
    return result;
}

std::vector<float> gaussianKernel(double sigma) {
    // The kernel has at least one tap on each side. For example, σ = 1 gives half = 3 and seven
    // taps, and the weights are divided by their sum so they total 1.
    int half = std::max(1, static_cast<int>(std::ceil(sigma * 3)));
    std::vector<float> kernel(2 * half + 1);
    double sum = 0;
    for (int i = -half; i <= half; ++i) {
        double w = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[i + half] = static_cast<float>(w);
        sum += w;
    }
    for (auto& w : kernel) {
        w = static_cast<float>(w / sum);
    }
    return kernel;
}

} // namespace platform::filtering
