#include "platform/Media/Yuv420Conversion.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVANE_HAS_AVX2_PATH 1
#endif

namespace platform {
namespace {

// BT.709 (Kr 0.2126, Kb 0.0722) from full-range RGB to limited range: luma
// scaled by 219/255, chroma by 224/255. Luma weights in 1/2^15; chroma
// weights in 1/2^15 applied to the sum of four pixels, hence 1/2^17. Each
// chroma row sums to zero, so grey stays exactly neutral, and the luma row
// sums to round(219/255 * 2^15), so white is exactly 235.
constexpr int kYB = 2032;
constexpr int kYG = 20128;
constexpr int kYR = 5983;
constexpr int kUB = 14392;
constexpr int kUG = -11094;
constexpr int kUR = -3298;
constexpr int kVB = -1320;
constexpr int kVG = -13072;
constexpr int kVR = 14392;
static_assert(kUB + kUG + kUR == 0 && kVB + kVG + kVR == 0, "grey must have no colour");
static_assert(kYB + kYG + kYR == 28143, "white must be 235");

constexpr int kLumaBias = (16 << 15) + (1 << 14);
constexpr int kChromaBias = (128 << 17) + (1 << 16);

inline std::uint8_t clampByte(int value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

inline std::uint8_t luma(const std::uint8_t* pixel) {
    return clampByte((kYB * pixel[0] + kYG * pixel[1] + kYR * pixel[2] + kLumaBias) >> 15);
}

// Columns [from, width) of a pair of rows; `row1` may be `row0` (an odd last
// row) and `y1` may be `y0` then.
void convertRowPairPortable(const std::uint8_t* row0, const std::uint8_t* row1, int from, int width,
                            std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    for (int x = from; x < width; x += 2) {
        int next = x + 1 < width ? x + 1 : x;
        const std::uint8_t* a = row0 + x * 4;
        const std::uint8_t* b = row0 + next * 4;
        const std::uint8_t* c = row1 + x * 4;
        const std::uint8_t* d = row1 + next * 4;
        y0[x] = luma(a);
        y1[x] = luma(c);
        if (next != x) {
            y0[next] = luma(b);
            y1[next] = luma(d);
        }
        int blue = a[0] + b[0] + c[0] + d[0];
        int green = a[1] + b[1] + c[1] + d[1];
        int red = a[2] + b[2] + c[2] + d[2];
        u[x / 2] = clampByte((kUB * blue + kUG * green + kUR * red + kChromaBias) >> 17);
        v[x / 2] = clampByte((kVB * blue + kVG * green + kVR * red + kChromaBias) >> 17);
    }
}

#ifdef QUORVANE_HAS_AVX2_PATH

// Built for AVX2 whatever the rest of the program targets; only called after
// the processor said it has it.
#pragma GCC push_options
#pragma GCC target("avx2")

// 16 pixels of two rows per step: the same sums as the portable path, in
// 16-bit multiply-adds. Returns the first column it did not convert.
int convertRowPairAvx2(const std::uint8_t* row0, const std::uint8_t* row1, int width, std::uint8_t* y0,
                       std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weightsY = _mm256_setr_epi16(kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0);
    const __m256i weightsU = _mm256_setr_epi16(kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0);
    const __m256i weightsV = _mm256_setr_epi16(kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0);
    const __m256i biasY = _mm256_set1_epi32(kLumaBias);
    const __m256i biasC = _mm256_set1_epi32(kChromaBias);
    // packs/packus work per 128-bit lane; these put the results back in order.
    const __m256i lumaOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m128i chromaOrder = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);

    // Luma of 8 pixels (unpacked to 16 bits) as 8 ordered 32-bit values.
    auto luma8 = [&](__m256i low, __m256i high) {
        __m256i sums = _mm256_hadd_epi32(_mm256_madd_epi16(low, weightsY), _mm256_madd_epi16(high, weightsY));
        return _mm256_srli_epi32(_mm256_add_epi32(sums, biasY), 15);
    };
    auto store16 = [&](std::uint8_t* out, __m256i first8, __m256i second8) {
        __m256i words = _mm256_packs_epi32(first8, second8);
        __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), lumaOrder);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
    };
    // Cb and Cr of the four 2x2 blocks of 8 columns: lane 0 [u0 u1 v0 v1], lane 1 [u2 u3 v2 v3].
    auto chroma4 = [&](__m256i low0, __m256i high0, __m256i low1, __m256i high1) {
        __m256i low = _mm256_add_epi16(low0, low1);
        __m256i high = _mm256_add_epi16(high0, high1);
        __m256i blocks = _mm256_add_epi16(_mm256_unpacklo_epi64(low, high), _mm256_unpackhi_epi64(low, high));
        __m256i sums = _mm256_hadd_epi32(_mm256_madd_epi16(blocks, weightsU), _mm256_madd_epi16(blocks, weightsV));
        return _mm256_srai_epi32(_mm256_add_epi32(sums, biasC), 17);
    };

    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + x * 4));
        __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + x * 4 + 32));
        __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + x * 4));
        __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + x * 4 + 32));
        __m256i a0l = _mm256_unpacklo_epi8(a0, zero), a0h = _mm256_unpackhi_epi8(a0, zero);
        __m256i b0l = _mm256_unpacklo_epi8(b0, zero), b0h = _mm256_unpackhi_epi8(b0, zero);
        __m256i a1l = _mm256_unpacklo_epi8(a1, zero), a1h = _mm256_unpackhi_epi8(a1, zero);
        __m256i b1l = _mm256_unpacklo_epi8(b1, zero), b1h = _mm256_unpackhi_epi8(b1, zero);

        store16(y0 + x, luma8(a0l, a0h), luma8(b0l, b0h));
        store16(y1 + x, luma8(a1l, a1h), luma8(b1l, b1h));

        __m256i words = _mm256_packs_epi32(chroma4(a0l, a0h, a1l, a1h), chroma4(b0l, b0h, b1l, b1h));
        __m256i bytes = _mm256_packus_epi16(words, words);
        // dwords: lane 0 [u01 v01 u45 v45], lane 1 [u23 v23 u67 v67].
        __m128i gathered = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0)));
        gathered = _mm_shuffle_epi8(gathered, chromaOrder);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), gathered);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_srli_si128(gathered, 8));
    }
    return x;
}

#pragma GCC pop_options

bool hasAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

#endif

} // namespace

void convertBgraToYuv420(const std::uint8_t* bgra, int bytesPerRow, int width, int height, const Yuv420Planes& out,
                         Yuv420Path path) {
    if (!bgra || width <= 0 || height <= 0) {
        return;
    }
#ifdef QUORVANE_HAS_AVX2_PATH
    bool vector = path == Yuv420Path::automatic && hasAvx2();
#else
    bool vector = false;
    (void)path;
#endif
    for (int row = 0; row < height; row += 2) {
        bool pair = row + 1 < height;
        const std::uint8_t* row0 = bgra + static_cast<std::ptrdiff_t>(row) * bytesPerRow;
        const std::uint8_t* row1 = pair ? row0 + bytesPerRow : row0;
        std::uint8_t* y0 = out.y + static_cast<std::ptrdiff_t>(row) * out.yStride;
        std::uint8_t* y1 = pair ? y0 + out.yStride : y0;
        std::uint8_t* u = out.u + static_cast<std::ptrdiff_t>(row / 2) * out.uStride;
        std::uint8_t* v = out.v + static_cast<std::ptrdiff_t>(row / 2) * out.vStride;
        int done = 0;
#ifdef QUORVANE_HAS_AVX2_PATH
        if (vector) {
            done = convertRowPairAvx2(row0, row1, width, y0, y1, u, v);
        }
#endif
        convertRowPairPortable(row0, row1, done, width, y0, y1, u, v);
    }
}

} // namespace platform
