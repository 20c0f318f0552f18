#include "platform/Imaging/PngEncoder.h"

#include "platform/Imaging/LargeAllocation.h"
#include "platform/Imaging/ParallelRows.h"
#include "platform/Imaging/RowKernel.h"
#include "platform/Reporter/ErrorObject.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

namespace platform {
namespace {

[[noreturn]] void fail(const std::string& text) { throw PlatformError(ErrorObject{"PngEncoder", 1, text, {}}); }

// libdeflate's level 2: about twice as fast as zlib's fastest level and
// 10-15 % smaller; its level 1 saves a few milliseconds for 4 % more bytes,
// higher levels cost far more time than the bytes they save.
constexpr int compressionLevel = 2;

constexpr std::size_t maximumChunk = std::size_t(1) << 30;

enum Filter : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

// One row of the image as PNG samples (RGB or RGBA, from BGRA).
void toSamples(const std::uint8_t* bgra, int width, bool alpha, std::uint8_t* out) {
    if (alpha) {
        for (int x = 0; x < width; ++x) {
            out[x * 4] = bgra[x * 4 + 2];
            out[x * 4 + 1] = bgra[x * 4 + 1];
            out[x * 4 + 2] = bgra[x * 4];
            out[x * 4 + 3] = bgra[x * 4 + 3];
        }
    } else {
        for (int x = 0; x < width; ++x) {
            out[x * 3] = bgra[x * 4 + 2];
            out[x * 3 + 1] = bgra[x * 4 + 1];
            out[x * 3 + 2] = bgra[x * 4];
        }
    }
}

ROW_KERNEL void filterSub(const std::uint8_t* __restrict row, std::size_t bytes, int pixelBytes,
                          std::uint8_t* __restrict out) {
    for (int i = 0; i < pixelBytes; ++i) {
        out[i] = row[i];
    }
    for (std::size_t i = pixelBytes; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - row[i - pixelBytes]);
    }
}

ROW_KERNEL void filterUp(const std::uint8_t* __restrict row, const std::uint8_t* __restrict previous, std::size_t bytes,
                         std::uint8_t* __restrict out) {
    for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - previous[i]);
    }
}

ROW_KERNEL void filterPaeth(const std::uint8_t* __restrict row, const std::uint8_t* __restrict previous,
                            std::size_t bytes, int pixelBytes, std::uint8_t* __restrict out) {
    for (int i = 0; i < pixelBytes; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - previous[i]);
    }
    for (std::size_t i = pixelBytes; i < bytes; ++i) {
        std::int16_t a = row[i - pixelBytes], b = previous[i], c = previous[i - pixelBytes];
        std::int16_t pa = static_cast<std::int16_t>(b - c), pb = static_cast<std::int16_t>(a - c);
        std::int16_t pc = static_cast<std::int16_t>(pa + pb);
        pa = static_cast<std::int16_t>(pa < 0 ? -pa : pa);
        pb = static_cast<std::int16_t>(pb < 0 ? -pb : pb);
        pc = static_cast<std::int16_t>(pc < 0 ? -pc : pc);
        std::int16_t predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        out[i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
}

// The sum of the filtered bytes read as signed values: the usual measure of
// which filter leaves the least to compress.
ROW_KERNEL unsigned cost(const std::uint8_t* __restrict row, std::size_t bytes) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        int value = static_cast<std::int8_t>(row[i]);
        sum += static_cast<unsigned>(value < 0 ? -value : value);
    }
    return sum;
}

// Filters one row (`previous` null for the first) into out[0] = filter type,
// out[1..] = bytes. Screens are mostly flat areas, runs and text: Sub, Up and
// Paeth each win somewhere, so each row takes whichever costs least.
void filterRow(const std::uint8_t* row, const std::uint8_t* previous, std::size_t bytes, int pixelBytes,
               std::uint8_t* out, std::uint8_t* scratch) {
    std::uint8_t* best = out + 1;
    filterSub(row, bytes, pixelBytes, best);
    out[0] = sub;
    if (previous == nullptr) {
        return;
    }
    unsigned bestCost = cost(best, bytes);
    filterUp(row, previous, bytes, scratch);
    unsigned upCost = cost(scratch, bytes);
    if (upCost < bestCost) {
        std::memcpy(best, scratch, bytes);
        bestCost = upCost;
        out[0] = up;
    }
    filterPaeth(row, previous, bytes, pixelBytes, scratch);
    if (cost(scratch, bytes) < bestCost) {
        std::memcpy(best, scratch, bytes);
        out[0] = paeth;
    }
}

void putUint32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// Appends a chunk whose data already sits at out[at + 8 ..] (length bytes);
// fills in its length, type and CRC. Returns the offset after it.
std::size_t closeChunk(std::vector<std::uint8_t>& out, std::size_t at, const char* type, std::size_t length) {
    putUint32(out.data() + at, static_cast<std::uint32_t>(length));
    std::memcpy(out.data() + at + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, out.data() + at + 4, length + 4);
    putUint32(out.data() + at + 8 + length, crc);
    return at + 12 + length;
}

bool isOpaque(const Image& image) {
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.row(y);
        std::uint8_t all = 0xFF;
        for (int x = 0; x < image.width(); ++x) {
            all &= row[x * 4 + 3];
        }
        if (all != 0xFF) {
            return false;
        }
    }
    return true;
}

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// Compressors are kept for the next image: making one costs tables that a
// screenshot would otherwise pay for every time. One per encoding at once.
class CompressorShelf {
public:
    Compressor take() {
        {
            std::lock_guard lock(mutex_);
            if (!shelf_.empty()) {
                Compressor compressor = std::move(shelf_.back());
                shelf_.pop_back();
                return compressor;
            }
        }
        return Compressor(libdeflate_alloc_compressor(compressionLevel));
    }
    void put(Compressor compressor) {
        if (compressor) {
            std::lock_guard lock(mutex_);
            shelf_.push_back(std::move(compressor));
        }
    }

private:
    std::mutex mutex_;
    std::vector<Compressor> shelf_;
};

CompressorShelf& compressors() {
    static CompressorShelf shelf;
    return shelf;
}

} // namespace

void preparePngEncoder() {
    compressors().put(compressors().take());
}

std::vector<std::uint8_t> encodePng(const Image& image) {
    if (image.isNull()) {
        fail("cannot encode an empty image");
    }
    Compressor compressor = compressors().take();
    if (!compressor) {
        fail("could not start the PNG encoder");
    }
    struct GiveBack {
        Compressor& compressor;
        ~GiveBack() { compressors().put(std::move(compressor)); }
    } giveBack{compressor};
    const int width = image.width();
    const int height = image.height();
    const bool alpha = !isOpaque(image);
    const int pixelBytes = alpha ? 4 : 3;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelBytes;
    const std::size_t filteredRow = rowBytes + 1;
    const std::size_t filteredBytes = filteredRow * static_cast<std::size_t>(height);

    try {
        auto filtered = allocateLargeArray<std::uint8_t>(filteredBytes);
        parallelRows(height, static_cast<std::size_t>(width), [&](int first, int last) {
            std::vector<std::uint8_t> buffers(rowBytes * 3);
            std::uint8_t* previous = buffers.data();
            std::uint8_t* current = previous + rowBytes;
            std::uint8_t* scratch = current + rowBytes;
            if (first > 0) {
                toSamples(image.row(first - 1), width, alpha, previous);
            }
            for (int y = first; y < last; ++y) {
                toSamples(image.row(y), width, alpha, current);
                filterRow(current, y > 0 ? previous : nullptr, rowBytes, pixelBytes,
                          filtered.get() + static_cast<std::size_t>(y) * filteredRow, scratch);
                std::swap(previous, current);
            }
        });

        static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filteredBytes);
        auto compressedData = allocateLargeArray<std::uint8_t>(bound);
        std::size_t compressed =
            libdeflate_zlib_compress(compressor.get(), filtered.get(), filteredBytes, compressedData.get(), bound);
        if (compressed == 0) {
            fail("PNG encoding failed: the compressor gave no output");
        }
        // A chunk holds less than 2^31 bytes: very large pictures take
        // several IDAT chunks, which together hold the one zlib stream.
        const std::size_t idatChunks = (compressed + maximumChunk - 1) / maximumChunk;
        // Signature, IHDR (25), sRGB (13), IDAT (12 + data each), IEND (12).
        std::vector<std::uint8_t> out(8 + 25 + 13 + 12 * idatChunks + compressed + 12);
        std::memcpy(out.data(), signature, 8);
        std::size_t at = 8;
        std::uint8_t* header = out.data() + at + 8;
        putUint32(header, static_cast<std::uint32_t>(width));
        putUint32(header + 4, static_cast<std::uint32_t>(height));
        header[8] = 8;                  // bits per sample
        header[9] = alpha ? 6 : 2;      // RGBA or RGB
        header[10] = 0;                 // deflate
        header[11] = 0;                 // adaptive filters
        header[12] = 0;                 // not interlaced
        at = closeChunk(out, at, "IHDR", 13);
        out[at + 8] = 0;  // perceptual rendering intent
        at = closeChunk(out, at, "sRGB", 1);
        for (std::size_t done = 0; done < compressed;) {
            std::size_t length = std::min(maximumChunk, compressed - done);
            std::memcpy(out.data() + at + 8, compressedData.get() + done, length);
            at = closeChunk(out, at, "IDAT", length);
            done += length;
        }
        closeChunk(out, at, "IEND", 0);
        return out;
    } catch (const std::bad_alloc&) {
        fail("PNG encoding failed: out of memory");
    } catch (const std::system_error&) {
        fail("PNG encoding failed: no thread could be started");
    }
}

} // namespace platform
