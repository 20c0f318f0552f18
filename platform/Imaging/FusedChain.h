#pragma once

#include "platform/Imaging/FilterArithmetic.h"
#include "platform/Imaging/Image.h"
#include "platform/Imaging/ImageFilter.h"

#include <optional>
#include <vector>

namespace platform::filtering {

// The usual chain (per-pixel steps, at most one sharpening step, more
// per-pixel steps) rendered in one pass over the rows: each band of rows
// keeps only the few rows of blurred luminance its sharpening reads, in a
// ring, instead of whole-image planes. The arithmetic is the general path's
// (FilterProgram), step for step in the same order, so the two give the same
// pixels. Internal to Imaging.
struct FusedChain {
    Affine before;  // the steps before the sharpening
    Affine after;   // the steps after it
    bool sharpens = false;
    std::vector<float> kernel;
    float amount = 0;
};

// The image's steps as one fused chain; none when they need the general path.
std::optional<FusedChain> fusedChain(const FilterImage& image);

// The area x0..x1 × y0..y1 of `source` with the chain applied, into `result`
// (of the area's size). Throws std::bad_alloc, or std::system_error when no
// thread can start.
void renderFused(const FusedChain& chain, const Image& source, int x0, int y0, int x1, int y1, Image& result);

} // namespace platform::filtering
