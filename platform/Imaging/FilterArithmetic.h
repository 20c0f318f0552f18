#pragma once

// The arithmetic the filter renderers share (internal to Imaging): the sRGB
// tables, the per-pixel steps as affine colour maps, the sharpening blur's
// kernel. Both renderers take every number from here, so they agree to the
// bit.

#include "platform/Imaging/ImageFilter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace platform::filtering {

// Rec. 709 luminance weights, in linear light.
constexpr float lumaR = 0.2125f, lumaG = 0.7154f, lumaB = 0.0721f;
// Linear light is encoded through a table of this many steps (plus one).
constexpr int encodeSteps = 16383;

// 8-bit sRGB level → linear light.
const std::array<float, 256>& decodeTable();
// Linear light in steps of 1/encodeSteps → 8-bit sRGB level.
const std::vector<std::uint8_t>& encodeTable();

inline std::uint8_t encode(float linear, const std::uint8_t* table) {
    float clamped = std::clamp(linear, 0.0f, 1.0f);
    return table[static_cast<int>(clamped * encodeSteps + 0.5f)];
}

// An affine colour step: out = M · (r, g, b, a) + column 4.
struct Affine {
    float m[4][5] = {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}};

    // This step after `first`.
    Affine after(const Affine& first) const {
        Affine result;
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 5; ++column) {
                float sum = column == 4 ? m[row][4] : 0.0f;
                for (int k = 0; k < 4; ++k) {
                    sum += m[row][k] * first.m[k][column];
                }
                result.m[row][column] = sum;
            }
        }
        return result;
    }
    void apply(float* c) const {
        float r = c[0], g = c[1], b = c[2], a = c[3];
        for (int row = 0; row < 4; ++row) {
            c[row] = m[row][0] * r + m[row][1] * g + m[row][2] * b + m[row][3] * a + m[row][4];
        }
    }
};

Affine affineOf(const FilterStage::ColorControls& s);
Affine affineOf(const FilterStage::ExposureAdjust& s);
Affine affineOf(const FilterStage::ColorMatrix& s);

// A normalised Gaussian of ±ceil(3σ) taps (at least ±1).
std::vector<float> gaussianKernel(double sigma);

} // namespace platform::filtering
