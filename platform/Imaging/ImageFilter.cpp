#include "platform/Imaging/ImageFilter.h"

#include "platform/Imaging/LargeAllocation.h"
#include "platform/Imaging/ParallelRows.h"
#include "platform/Imaging/RowKernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <exception>
#include <system_error>

namespace platform {
namespace {

// Rec. 709 luminance weights, in linear light.
constexpr float lumaR = 0.2125f, lumaG = 0.7154f, lumaB = 0.0721f;
constexpr int encodeSteps = 16383;

const std::array<float, 256>& decodeTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int i = 0; i < 256; ++i) {
            double c = i / 255.0;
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
            double l = double(i) / encodeSteps;
            double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
            values[i] = static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
        }
        return values;
    }();
    return table;
}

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

Affine affineOf(const FilterStage::ColorControls& s) {
    // Saturation mixes each channel with the luminance, then brightness adds
    // and contrast stretches around middle grey.
    Affine saturation;
    float k = static_cast<float>(s.saturation);
    const float luma[3] = {lumaR, lumaG, lumaB};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            saturation.m[row][column] = (1 - k) * luma[column] + (row == column ? k : 0.0f);
        }
    }
    Affine brightnessContrast;
    float contrast = static_cast<float>(s.contrast);
    for (int row = 0; row < 3; ++row) {
        brightnessContrast.m[row][row] = contrast;
        brightnessContrast.m[row][4] = (static_cast<float>(s.brightness) - 0.5f) * contrast + 0.5f;
    }
    return brightnessContrast.after(saturation);
}

Affine affineOf(const FilterStage::ExposureAdjust& s) {
    Affine result;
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

// Adds the luminance detail of a sharpening step: rgb += k · (L − blur(L)).
struct DetailAdd {
    std::shared_ptr<LargeArray<float>> detail;  // already k · (L − blur(L))
};

using Operation = std::variant<Affine, DetailAdd>;

struct Program {
    const Image* source = nullptr;
    std::vector<Operation> operations;

    void add(const Affine& step) {
        if (!operations.empty()) {
            if (auto* last = std::get_if<Affine>(&operations.back())) {
                *last = step.after(*last);
                return;
            }
        }
        operations.emplace_back(step);
    }

    // Fills `out` with the linear RGBA of row y from x0 to x1, every operation
    // applied; each operation runs over the whole row at once.
    void evaluateRow(int y, int x0, int x1, float* out) const {
        const auto& decode = decodeTable();
        const std::uint8_t* in = source->row(y);
        int count = x1 - x0;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* p = in + static_cast<std::size_t>(x0 + i) * 4;
            float* c = out + i * 4;
            c[0] = decode[p[2]];
            c[1] = decode[p[1]];
            c[2] = decode[p[0]];
            c[3] = p[3] * (1.0f / 255.0f);
        }
        for (const auto& operation : operations) {
            if (const auto* affine = std::get_if<Affine>(&operation)) {
                for (int i = 0; i < count; ++i) {
                    affine->apply(out + i * 4);
                }
            } else {
                const float* detail = std::get<DetailAdd>(operation).detail->get() +
                                      static_cast<std::size_t>(y) * source->width() + x0;
                for (int i = 0; i < count; ++i) {
                    out[i * 4] += detail[i];
                    out[i * 4 + 1] += detail[i];
                    out[i * 4 + 2] += detail[i];
                }
            }
        }
    }
};

std::vector<float> gaussianKernel(double sigma) {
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

// Replaces a luminance plane by its sharpening detail k · (L − blur(L)),
// with a Gaussian blur whose edges are clamped.
void toDetail(float* plane, int width, int height, double sigma, float k) {
    auto kernel = gaussianKernel(sigma);
    int half = static_cast<int>(kernel.size() / 2);
    auto acrossMemory = allocateLargeArray<float>(static_cast<std::size_t>(width) * height);
    float* across = acrossMemory.get();
    parallelRows(height, width, [&](int first, int last) {
        std::vector<float> padded(width + 2 * half);
        for (int y = first; y < last; ++y) {
            const float* row = plane + static_cast<std::size_t>(y) * width;
            for (int i = 0; i < width + 2 * half; ++i) {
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
                int sourceRow = std::clamp(y + static_cast<int>(t) - half, 0, height - 1);
                const float* in = across + static_cast<std::size_t>(sourceRow) * width;
                float w = kernel[t];
                for (int x = 0; x < width; ++x) {
                    sum[x] += w * in[x];
                }
            }
            float* out = plane + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                out[x] = k * (out[x] - sum[x]);
            }
        }
    });
}

// Turns the steps into affine passes and precomputed sharpening detail.
Program compile(const FilterImage& image) {
    Program program;
    program.source = &image.source();
    int width = image.source().width();
    int height = image.source().height();
    for (const auto& stage : image.stages()) {
        if (const auto* sharpen = std::get_if<FilterStage::SharpenLuminance>(&stage)) {
            std::size_t pixels = static_cast<std::size_t>(width) * height;
            auto detail = std::make_shared<LargeArray<float>>(allocateLargeArray<float>(pixels));
            float* luminance = detail->get();
            if (sharpen->radius > 0 && sharpen->sharpness != 0) {
                parallelRows(height, width, [&](int first, int last) {
                    std::vector<float> row(static_cast<std::size_t>(width) * 4);
                    for (int y = first; y < last; ++y) {
                        program.evaluateRow(y, 0, width, row.data());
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
            program.operations.emplace_back(DetailAdd{std::move(detail)});
        } else {
            std::visit(
                [&](const auto& step) {
                    if constexpr (!std::is_same_v<std::decay_t<decltype(step)>, FilterStage::SharpenLuminance>) {
                        program.add(affineOf(step));
                    }
                },
                stage);
        }
    }
    return program;
}

// The usual chain (per-pixel steps, at most one sharpening step, more
// per-pixel steps) rendered in one pass over the rows: each band of rows
// keeps only the few rows of blurred luminance its sharpening reads, in a
// ring, instead of whole-image planes. The arithmetic is the general path's,
// step for step in the same order, so the two give the same pixels.
struct FusedChain {
    Affine before;  // the steps before the sharpening
    Affine after;   // the steps after it
    bool sharpens = false;
    std::vector<float> kernel;
    float amount = 0;
};

std::optional<FusedChain> fusedChain(const FilterImage& image) {
    FusedChain chain;
    bool sharpenSeen = false;
    for (const auto& stage : image.stages()) {
        if (const auto* sharpen = std::get_if<FilterStage::SharpenLuminance>(&stage)) {
            if (sharpenSeen) {
                return std::nullopt;  // a second sharpening reads the first's whole result
            }
            sharpenSeen = true;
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
                    target = affineOf(step).after(target);
                }
            },
            stage);
    }
    return chain;
}

// Rows of one band, as planes of floats (one per channel).
struct FusedRows {
    FusedRows(int width, int ringRows, int padding)
        : width(width), ringRows(ringRows),
          storage(static_cast<std::size_t>(width) * (6 + ringRows) + static_cast<std::size_t>(width + 2 * padding)) {}

    float* plane(int index) { return storage.data() + static_cast<std::size_t>(width) * index; }
    float* channel(int c) { return plane(c); }  // 0..3: r, g, b, a
    float* luminance() { return plane(4); }
    float* vertical() { return plane(5); }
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
    decodeRow(source, y, chain.before, rows);
    const int width = rows.width;
    const int half = static_cast<int>(chain.kernel.size() / 2);
    float* padded = rows.padded();
    luminanceOf(channelsOf(rows), 0, width, padded + half);
    for (int i = 0; i < half; ++i) {
        padded[i] = padded[half];
        padded[width + half + i] = padded[width + half - 1];
    }
    convolve(padded, chain.kernel.data(), static_cast<int>(chain.kernel.size()), width, out);
}

void renderFused(const FusedChain& chain, const Image& source, int x0, int y0, int x1, int y1, Image& result) {
    const int width = source.width();
    const int height = source.height();
    const int half = chain.sharpens ? static_cast<int>(chain.kernel.size() / 2) : 0;
    const std::uint8_t* table = encodeTable().data();
    parallelRows(y1 - y0, static_cast<std::size_t>(x1 - x0), [&](int first, int last) {
        FusedRows rows(width, 2 * half + 1, half);
        std::vector<std::int32_t> positions(static_cast<std::size_t>(x1 - x0) * 4);
        // The ring holds the blurred rows y - half .. y + half, by row number;
        // rows past the image's edges repeat its edge rows.
        int nextBlurred = y0 + first - half;
        for (int y = y0 + first; y < y0 + last; ++y) {
            float* vertical = rows.vertical();
            if (chain.sharpens) {
                for (; nextBlurred <= y + half; ++nextBlurred) {
                    blurAcross(source, std::clamp(nextBlurred, 0, height - 1), chain, rows, rows.ring(nextBlurred));
                }
                std::fill(vertical + x0, vertical + x1, 0.0f);
                for (std::size_t t = 0; t < chain.kernel.size(); ++t) {
                    addWeighted(rows.ring(y + static_cast<int>(t) - half), chain.kernel[t], x0, x1, vertical);
                }
            }
            AffineRows c = channelsOf(rows);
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
            writePixels(positions.data(), x1 - x0, table, result.mutableRow(y - y0));
        }
    });
}

double number(const ImageFilter::Value& value, double fallback) {
    const double* n = std::get_if<double>(&value);
    return n ? *n : fallback;
}

FilterVector vector(const ImageFilter::Value& value, const FilterVector& fallback) {
    const FilterVector* v = std::get_if<FilterVector>(&value);
    return v ? *v : fallback;
}

} // namespace

float srgbToLinear(std::uint8_t value) { return decodeTable()[value]; }

std::uint8_t linearToSrgb(float linear) { return encode(linear, encodeTable().data()); }

FilterImage::FilterImage(Image source) : source_(std::move(source)) {}

FilterImage FilterImage::applying(Stage stage) const {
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
    if (key == inputImageKey) {
        if (const auto* image = std::get_if<FilterImage>(&value)) {
            input_ = *image;
        }
        return;
    }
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
    Rect clipped = area.intersection(image.extent());
    if (image.isNull() || clipped.isEmpty()) {
        return std::nullopt;
    }
    try {
        int x0 = static_cast<int>(clipped.x), y0 = static_cast<int>(clipped.y);
        int x1 = static_cast<int>(clipped.maxX()), y1 = static_cast<int>(clipped.maxY());
        Image result = Image::allocate(x1 - x0, y1 - y0);
        if (auto chain = fusedChain(image)) {
            renderFused(*chain, image.source(), x0, y0, x1, y1, result);
            return result;
        }
        Program program = compile(image);
        const std::uint8_t* table = encodeTable().data();
        parallelRows(y1 - y0, x1 - x0, [&](int first, int last) {
            std::vector<float> row(static_cast<std::size_t>(x1 - x0) * 4);
            for (int y = first; y < last; ++y) {
                program.evaluateRow(y0 + y, x0, x1, row.data());
                std::uint8_t* out = result.mutableRow(y);
                for (int i = 0; i < x1 - x0; ++i) {
                    const float* c = row.data() + i * 4;
                    out[i * 4] = encode(c[2], table);
                    out[i * 4 + 1] = encode(c[1], table);
                    out[i * 4 + 2] = encode(c[0], table);
                    out[i * 4 + 3] = static_cast<std::uint8_t>(std::clamp(c[3], 0.0f, 1.0f) * 255.0f + 0.5f);
                }
            }
        });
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
    Program program = compile(image);
    int width = image.source().width();
    std::vector<float> result(static_cast<std::size_t>(width) * image.source().height() * 4);
    for (int y = 0; y < image.source().height(); ++y) {
        program.evaluateRow(y, 0, width, result.data() + static_cast<std::size_t>(y) * width * 4);
    }
    return result;
}

} // namespace platform
