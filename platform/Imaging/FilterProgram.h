#pragma once

#include "platform/Imaging/FilterArithmetic.h"
#include "platform/Imaging/Image.h"
#include "platform/Imaging/ImageFilter.h"
#include "platform/Imaging/LargeAllocation.h"

#include <memory>
#include <variant>
#include <vector>

namespace platform::filtering {

// Any chain of steps, rendered step by step (internal to Imaging): runs of
// per-pixel steps become one affine pass, and each sharpening step's detail
// is computed over the whole image before the rows are rendered. The general
// path, and the reference the one-pass renderer (FusedChain) agrees with.
class FilterProgram {
public:
    // Turns the steps into affine passes and precomputed sharpening detail.
    // Throws std::bad_alloc, or std::system_error when no thread can start.
    explicit FilterProgram(const FilterImage& image);

    // The area x0..x1 × y0..y1 of the source with every step applied, into
    // `result` (of the area's size).
    void render(int x0, int y0, int x1, int y1, Image& result) const;
    // The whole image in linear-light straight-alpha RGBA floats.
    std::vector<float> renderLinear() const;

private:
    // Adds the luminance detail of a sharpening step: rgb += k · (L − blur(L)).
    struct DetailAdd {
        std::shared_ptr<LargeArray<float>> detail;  // already k · (L − blur(L))
    };
    using Operation = std::variant<Affine, DetailAdd>;

    void add(const Affine& step);
    // Fills `out` with the linear RGBA of row y from x0 to x1, every operation
    // applied; each operation runs over the whole row at once.
    void evaluateRow(int y, int x0, int x1, float* out) const;

    const Image* source_ = nullptr;
    std::vector<Operation> operations_;
};

} // namespace platform::filtering
