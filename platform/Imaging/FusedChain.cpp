/*
 * Renders a chain with at most one sharpening step in a single pass over each output row.
 * fusedChain folds the colour steps before the sharpening into `before` and those after it into
 * `after`, and gives up on a second sharpening. For each band of rows, renderFused keeps a ring of
 * horizontally blurred luminance rows and sums it vertically for each output row. It then decodes
 * that row, applies `before`, adds the detail, applies `after` and encodes.
 */
#include "platform/Imaging/FusedChain.h"

#include "platform/Imaging/ParallelRows.h"
#include "platform/Imaging/RowKernel.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <variant>

// The row kernels stay in this one file with the loop that calls them: local
// to it, each keeps its vectorised clones (RowKernel.h) and the compiler sees
// every call.

namespace platform::filtering {
namespace {

// Rows of one band, as planes of floats (one per channel).
struct FusedRows {
    // Storage holds six full-width planes (r, g, b, a, luminance and the vertical sum), then
    // ringRows ring planes, then one padded row of width + 2·padding.
    FusedRows(int width, int ringRows, int padding)
        : width(width), ringRows(ringRows),
          storage(static_cast<std::size_t>(width) * (6 + ringRows) + static_cast<std::size_t>(width + 2 * padding)) {}

    float* plane(int index) { return storage.data() + static_cast<std::size_t>(width) * index; }
    float* channel(int c) { return plane(c); }  // 0..3: r, g, b, a
    float* luminance() { return plane(4); }
    float* vertical() { return plane(5); }
    // Maps any row number, negative ones included, to a ring slot. With 7 slots, row −2 gives ((−2
    // % 7) + 7) % 7 = 5, and row 12 also gives 5.
    float* ring(int row) { return plane(6 + ((row % ringRows) + ringRows) % ringRows); }
    float* padded() { return plane(6 + ringRows); }

    int width;
    int ringRows;
    std::vector<float> storage;
};

struct AffineRows {
    float* __restrict r;
    float* __restrict g;
    float* __restrict b;
    float* __restrict a;
};

AffineRows channelsOf(FusedRows& rows) { return {rows.channel(0), rows.channel(1), rows.channel(2), rows.channel(3)}; }

// Splits blue, green, red, alpha bytes into r, g, b, a planes, decoding colour through the table
// and scaling alpha to 0..1.
ROW_KERNEL void decodePixels(const std::uint8_t* __restrict in, int count, const float* __restrict decode, AffineRows c) {
    for (int x = 0; x < count; ++x) {
        c.r[x] = decode[in[x * 4 + 2]];
        c.g[x] = decode[in[x * 4 + 1]];
        c.b[x] = decode[in[x * 4]];
        c.a[x] = in[x * 4 + 3] * (1.0f / 255.0f);
    }
}

ROW_KERNEL void applyAffine(const Affine& affine, int from, int to, AffineRows c) {
    const auto& m = affine.m;
    for (int x = from; x < to; ++x) {
        // All four inputs are read before any plane is written, because each output uses every
        // input.
        float cr = c.r[x], cg = c.g[x], cb = c.b[x], ca = c.a[x];
        c.r[x] = m[0][0] * cr + m[0][1] * cg + m[0][2] * cb + m[0][3] * ca + m[0][4];
        c.g[x] = m[1][0] * cr + m[1][1] * cg + m[1][2] * cb + m[1][3] * ca + m[1][4];
        c.b[x] = m[2][0] * cr + m[2][1] * cg + m[2][2] * cb + m[2][3] * ca + m[2][4];
        c.a[x] = m[3][0] * cr + m[3][1] * cg + m[3][2] * cb + m[3][3] * ca + m[3][4];
    }
}

ROW_KERNEL void luminanceOf(AffineRows c, int from, int to, float* __restrict out) {
    for (int x = from; x < to; ++x) {
        out[x] = lumaR * c.r[x] + lumaG * c.g[x] + lumaB * c.b[x];
    }
}

// out[x] = Σ kernel[t] · in[x + t], summed in order of t.
ROW_KERNEL void convolve(const float* __restrict in, const float* __restrict kernel, int taps, int count,
                         float* __restrict out) {
    for (int x = 0; x < count; ++x) {
        out[x] = 0.0f;
    }
    for (int t = 0; t < taps; ++t) {
        float w = kernel[t];
        const float* __restrict shifted = in + t;
        for (int x = 0; x < count; ++x) {
            out[x] += w * shifted[x];
        }
    }
}

ROW_KERNEL void addWeighted(const float* __restrict in, float w, int from, int to, float* __restrict sum) {
    for (int x = from; x < to; ++x) {
        sum[x] += w * in[x];
    }
}

ROW_KERNEL void addDetail(const float* __restrict luminance, const float* __restrict blurred, float amount, int from,
                          int to, AffineRows c) {
    for (int x = from; x < to; ++x) {
        // The detail is amount·(L − blur(L)) and goes equally into r, g and b; alpha is left
        // alone.
        float detail = amount * (luminance[x] - blurred[x]);
        c.r[x] += detail;
        c.g[x] += detail;
        c.b[x] += detail;
    }
}

// Table positions of the encoded channels (as encode() computes them) and
// the alpha bytes, for pixels from..to.
ROW_KERNEL void encodePositions(AffineRows c, int from, int to, std::int32_t* __restrict positions) {
    for (int x = from; x < to; ++x) {
        std::int32_t* p = positions + static_cast<std::size_t>(x - from) * 4;
        p[0] = static_cast<std::int32_t>(std::clamp(c.b[x], 0.0f, 1.0f) * encodeSteps + 0.5f);
        p[1] = static_cast<std::int32_t>(std::clamp(c.g[x], 0.0f, 1.0f) * encodeSteps + 0.5f);
        p[2] = static_cast<std::int32_t>(std::clamp(c.r[x], 0.0f, 1.0f) * encodeSteps + 0.5f);
        // Alpha gets its final byte value here rather than a table position, and writePixels
        // copies it straight out.
        p[3] = static_cast<std::int32_t>(std::clamp(c.a[x], 0.0f, 1.0f) * 255.0f + 0.5f);
    }
}

void writePixels(const std::int32_t* __restrict positions, int count, const std::uint8_t* __restrict table,
                 std::uint8_t* __restrict out) {
    for (int i = 0; i < count * 4; i += 4) {
        out[i] = table[positions[i]];
        out[i + 1] = table[positions[i + 1]];
        out[i + 2] = table[positions[i + 2]];
        out[i + 3] = static_cast<std::uint8_t>(positions[i + 3]);
    }
}

// Row y of the source in linear light with `affine` applied, in the rows'
// channel planes.
void decodeRow(const Image& source, int y, const Affine& affine, FusedRows& rows) {
    AffineRows c = channelsOf(rows);
    decodePixels(source.row(y), rows.width, decodeTable().data(), c);
    applyAffine(affine, 0, rows.width, c);
}

// The horizontal blur of row y's luminance (edges clamped) into `out`.
void blurAcross(const Image& source, int y, const FusedChain& chain, FusedRows& rows, float* out) {
    // This decodes into the channel planes, overwriting whatever row they held.
    decodeRow(source, y, chain.before, rows);
    const int width = rows.width;
    const int half = static_cast<int>(chain.kernel.size() / 2);
    float* padded = rows.padded();
    luminanceOf(channelsOf(rows), 0, width, padded + half);
    // Fills half entries on each side with the edge luminance. With half = 3 and width 5, entries
    // 0..2 copy entry 3 (pixel 0) and entries 8..10 copy entry 7 (pixel 4).
    for (int i = 0; i < half; ++i) {
        padded[i] = padded[half];
        padded[width + half + i] = padded[width + half - 1];
    }
    convolve(padded, chain.kernel.data(), static_cast<int>(chain.kernel.size()), width, out);
}

} // namespace

std::optional<FusedChain> fusedChain(const FilterImage& image) {
    FusedChain chain;
    bool sharpenSeen = false;
    for (const auto& stage : image.stages()) {
        if (const auto* sharpen = std::get_if<FilterStage::SharpenLuminance>(&stage)) {
            if (sharpenSeen) {
                return std::nullopt;  // a second sharpening reads the first's whole result
            }
            sharpenSeen = true;
            // A sharpening with no radius or no sharpness adds nothing, yet it still counts as
            // seen: later steps fold into `after`, and a second sharpening is still refused.
            if (sharpen->radius > 0 && sharpen->sharpness != 0) {
                chain.sharpens = true;
                chain.kernel = gaussianKernel(sharpen->radius);
                chain.amount = static_cast<float>(sharpen->sharpness);
            }
            continue;
        }
        std::visit(
            [&](const auto& step) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(step)>, FilterStage::SharpenLuminance>) {
                    Affine& target = sharpenSeen ? chain.after : chain.before;
                    // Each step is applied after those already folded, so the stage order is kept
                    // within one matrix.
                    target = affineOf(step).after(target);
                }
            },
            stage);
    }
    return chain;
}

void renderFused(const FusedChain& chain, const Image& source, int x0, int y0, int x1, int y1, Image& result) {
    const int width = source.width();
    const int height = source.height();
    // Without sharpening, half is 0: the ring has one plane, the padded row is width long and no
    // blurring runs.
    const int half = chain.sharpens ? static_cast<int>(chain.kernel.size() / 2) : 0;
    const std::uint8_t* table = encodeTable().data();
    parallelRows(y1 - y0, static_cast<std::size_t>(x1 - x0), [&](int first, int last) {
        // Buffers are per band and as wide as the whole source, because the horizontal blur needs
        // full rows even when only x0..x1 is drawn.
        FusedRows rows(width, 2 * half + 1, half);
        std::vector<std::int32_t> positions(static_cast<std::size_t>(x1 - x0) * 4);
        // The ring holds the blurred rows y - half .. y + half, by row number;
        // rows past the image's edges repeat its edge rows.
        int nextBlurred = y0 + first - half;
        for (int y = y0 + first; y < y0 + last; ++y) {
            float* vertical = rows.vertical();
            if (chain.sharpens) {
                // Blurs each row once, as it enters the window. The ring keeps the previous 2·half
                // rows, so after the first output row each step down blurs just one new row.
                for (; nextBlurred <= y + half; ++nextBlurred) {
                    // Rows outside the image are blurred from the clamped edge row but stored
                    // under their own row number, so the slot lookup below stays consistent.
                    blurAcross(source, std::clamp(nextBlurred, 0, height - 1), chain, rows, rows.ring(nextBlurred));
                }
                // Only columns x0..x1 are summed, and the rest of the plane is never read.
                std::fill(vertical + x0, vertical + x1, 0.0f);
                for (std::size_t t = 0; t < chain.kernel.size(); ++t) {
                    addWeighted(rows.ring(y + static_cast<int>(t) - half), chain.kernel[t], x0, x1, vertical);
                }
            }
            // The current row is decoded after the ring is filled, because blurAcross reuses the
            // channel planes.
            AffineRows c = channelsOf(rows);
            // Only the area's columns are decoded, and they land at their source positions in the
            // planes, so the planes are indexed by source x throughout.
            decodePixels(source.row(y) + static_cast<std::size_t>(x0) * 4, x1 - x0, decodeTable().data(),
                         {c.r + x0, c.g + x0, c.b + x0, c.a + x0});
            applyAffine(chain.before, x0, x1, c);
            if (chain.sharpens) {
                float* luminance = rows.luminance();
                luminanceOf(c, x0, x1, luminance);
                addDetail(luminance, vertical, chain.amount, x0, x1, c);
            }
            applyAffine(chain.after, x0, x1, c);
            encodePositions(c, x0, x1, positions.data());
            // Output rows are numbered from the area's top.
            writePixels(positions.data(), x1 - x0, table, result.mutableRow(y - y0));
        }
    });
}

} // namespace platform::filtering
