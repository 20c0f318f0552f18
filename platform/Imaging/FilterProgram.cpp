/*
 * Renders a filter chain as a list of operations built once in the constructor. Runs of colour
 * steps merge into one Affine, and each sharpening step becomes a whole-image detail plane
 * computed from the image as every earlier operation leaves it. evaluateRow decodes a source row
 * to linear RGBA and runs the operations in order. render spreads rows over threads and encodes
 * them back to bytes, while renderLinear returns the unencoded floats. The source is held by
 * pointer, so it must outlive the program.
 */
#include "platform/Imaging/FilterProgram.h"

#include "platform/Imaging/ParallelRows.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace platform::filtering {
namespace {

// Replaces a luminance plane by its sharpening detail k · (L − blur(L)),
// with a Gaussian blur whose edges are clamped.
void toDetail(float* plane, int width, int height, double sigma, float k) {
    auto kernel = gaussianKernel(sigma);
    int half = static_cast<int>(kernel.size() / 2);
    // A full-size buffer for the horizontal pass, so that the vertical pass can read neighbouring
    // rows while the plane's rows are overwritten.
    auto acrossMemory = allocateLargeArray<float>(static_cast<std::size_t>(width) * height);
    float* across = acrossMemory.get();
    parallelRows(height, width, [&](int first, int last) {
        std::vector<float> padded(width + 2 * half);
        for (int y = first; y < last; ++y) {
            const float* row = plane + static_cast<std::size_t>(y) * width;
            for (int i = 0; i < width + 2 * half; ++i) {
                // Pad entries copy the nearest edge pixel. With half = 3, entries 0..2 repeat
                // pixel 0 and entries from width+3 onward repeat pixel width−1.
                padded[i] = row[std::clamp(i - half, 0, width - 1)];
            }
            float* out = across + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                float sum = 0;
                for (std::size_t t = 0; t < kernel.size(); ++t) {
                    sum += kernel[t] * padded[x + t];
                }
                out[x] = sum;
            }
        }
    });
    // Row y of the plane is read only while row y of the result is made, so
    // the detail can take its place.
    parallelRows(height, width, [&](int first, int last) {
        std::vector<float> sum(width);
        for (int y = first; y < last; ++y) {
            std::fill(sum.begin(), sum.end(), 0.0f);
            for (std::size_t t = 0; t < kernel.size(); ++t) {
                // Rows above or below the image repeat the edge row; for example, y = 1 with half
                // = 3 reads rows 0, 0, 0, 1, 2, 3, 4.
                int sourceRow = std::clamp(y + static_cast<int>(t) - half, 0, height - 1);
                const float* in = across + static_cast<std::size_t>(sourceRow) * width;
                float w = kernel[t];
                for (int x = 0; x < width; ++x) {
                    sum[x] += w * in[x];
                }
            }
            float* out = plane + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                // out[x] still holds the unblurred luminance here, so this stores k·(L − blur(L))
                // in place.
                out[x] = k * (out[x] - sum[x]);
            }
        }
    });
}

} // namespace

FilterProgram::FilterProgram(const FilterImage& image) {
    source_ = &image.source();
    int width = image.source().width();
    int height = image.source().height();
    for (const auto& stage : image.stages()) {
        // The detail depends on everything before this stage, so it is computed now, while
        // operations_ holds only the earlier stages; evaluateRow below runs exactly those.
        if (const auto* sharpen = std::get_if<FilterStage::SharpenLuminance>(&stage)) {
            std::size_t pixels = static_cast<std::size_t>(width) * height;
            auto detail = std::make_shared<LargeArray<float>>(allocateLargeArray<float>(pixels));
            float* luminance = detail->get();
            // With no radius or no sharpness the detail is all zeros, so the stage still takes its
            // slot but adds nothing.
            if (sharpen->radius > 0 && sharpen->sharpness != 0) {
                parallelRows(height, width, [&](int first, int last) {
                    std::vector<float> row(static_cast<std::size_t>(width) * 4);
                    for (int y = first; y < last; ++y) {
                        evaluateRow(y, 0, width, row.data());
                        float* out = luminance + static_cast<std::size_t>(y) * width;
                        for (int x = 0; x < width; ++x) {
                            const float* c = row.data() + x * 4;
                            out[x] = lumaR * c[0] + lumaG * c[1] + lumaB * c[2];
                        }
                    }
                });
                toDetail(luminance, width, height, sharpen->radius, static_cast<float>(sharpen->sharpness));
            } else {
                std::fill(luminance, luminance + pixels, 0.0f);
            }
            operations_.emplace_back(DetailAdd{std::move(detail)});
        } else {
            std::visit(
                [&](const auto& step) {
                    // The visitor is instantiated for every alternative, so the sharpening type,
                    // already handled above, is compiled out here.
                    if constexpr (!std::is_same_v<std::decay_t<decltype(step)>, FilterStage::SharpenLuminance>) {
                        add(affineOf(step));
                    }
                },
                stage);
        }
    }
}

// Folds a colour step into a trailing Affine, applying it after that one, so consecutive colour
// steps cost one pass. After a DetailAdd, or when the list is empty, it starts a new operation.
void FilterProgram::add(const Affine& step) {
    if (!operations_.empty()) {
        if (auto* last = std::get_if<Affine>(&operations_.back())) {
            *last = step.after(*last);
            return;
        }
    }
    operations_.emplace_back(step);
}

void FilterProgram::evaluateRow(int y, int x0, int x1, float* out) const {
    const auto& decode = decodeTable();
    const std::uint8_t* in = source_->row(y);
    int count = x1 - x0;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* p = in + static_cast<std::size_t>(x0 + i) * 4;
        float* c = out + i * 4;
        // Source bytes are in blue, green, red, alpha order, while the planes are r, g, b, a.
        // Colour is decoded to linear light and alpha is scaled to 0..1.
        c[0] = decode[p[2]];
        c[1] = decode[p[1]];
        c[2] = decode[p[0]];
        c[3] = p[3] * (1.0f / 255.0f);
    }
    for (const auto& operation : operations_) {
        if (const auto* affine = std::get_if<Affine>(&operation)) {
            for (int i = 0; i < count; ++i) {
                affine->apply(out + i * 4);
            }
        } else {
            // The detail plane covers the whole source, so it is indexed by source row y and
            // starts at column x0.
            const float* detail = std::get<DetailAdd>(operation).detail->get() +
                                  static_cast<std::size_t>(y) * source_->width() + x0;
            for (int i = 0; i < count; ++i) {
                out[i * 4] += detail[i];
                out[i * 4 + 1] += detail[i];
                out[i * 4 + 2] += detail[i];
            }
        }
    }
}

void FilterProgram::render(int x0, int y0, int x1, int y1, Image& result) const {
    const std::uint8_t* table = encodeTable().data();
    // Rows of the area are numbered from 0 for the threads and for `result`, and offset by y0 to
    // read the source.
    parallelRows(y1 - y0, x1 - x0, [&](int first, int last) {
        std::vector<float> row(static_cast<std::size_t>(x1 - x0) * 4);
        for (int y = first; y < last; ++y) {
            evaluateRow(y0 + y, x0, x1, row.data());
            std::uint8_t* out = result.mutableRow(y);
            for (int i = 0; i < x1 - x0; ++i) {
                const float* c = row.data() + i * 4;
                // Channels go back out in blue, green, red order through the encode table; alpha
                // is clamped, scaled to 255 and rounded.
                out[i * 4] = encode(c[2], table);
                out[i * 4 + 1] = encode(c[1], table);
                out[i * 4 + 2] = encode(c[0], table);
                out[i * 4 + 3] = static_cast<std::uint8_t>(std::clamp(c[3], 0.0f, 1.0f) * 255.0f + 0.5f);
            }
        }
    });
}

std::vector<float> FilterProgram::renderLinear() const {
    int width = source_->width();
    std::vector<float> result(static_cast<std::size_t>(width) * source_->height() * 4);
    // Rows are evaluated one after another on the calling thread.
    for (int y = 0; y < source_->height(); ++y) {
        evaluateRow(y, 0, width, result.data() + static_cast<std::size_t>(y) * width * 4);
    }
    return result;
}

} // namespace platform::filtering
