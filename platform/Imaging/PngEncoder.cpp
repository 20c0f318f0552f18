#include "platform/Imaging/PngEncoder.h"

#include "platform/Reporter/ErrorObject.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <exception>

namespace platform {
namespace {

[[noreturn]] void fail(const std::string& text) { throw PlatformError(ErrorObject{"PngEncoder", 1, text, {}}); }

bool isOpaque(const Image& image) {
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            if (row[x * 4 + 3] != 0xFF) {
                return false;
            }
        }
    }
    return true;
}

void writeToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    // No C++ exception may unwind through libpng's C frames: report it as
    // libpng's own error instead.
    // The jump happens outside the handler, so the exception is finished first.
    bool failed = false;
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) {
        png_error(png, "out of memory while writing");
    }
}

void flushNothing(png_structp) {}

void onError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    *text = message;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

} // namespace

// Runs the encoder; false when it stopped on an error. Kept free of C++
// objects that a jump out of libpng would skip.
static bool writeRows(png_structp png, png_infop info, png_bytep* rows, png_uint_32 width, png_uint_32 height, bool opaque,
               std::vector<std::uint8_t>* output) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, output, writeToVector, flushNothing);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
    png_set_IHDR(png, info, width, height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    // The rows are BGRA in memory: swap to RGB(A), dropping the alpha byte
    // of opaque images.
    png_set_bgr(png);
    if (opaque) {
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

std::vector<std::uint8_t> encodePng(const Image& image) {
    if (image.isNull()) {
        fail("cannot encode an empty image");
    }
    std::string errorText;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errorText, onError, onWarning);
    if (png == nullptr) {
        fail("could not start the PNG encoder");
    }
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> output;
    output.reserve(static_cast<std::size_t>(image.width()) * image.height());
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        rows[y] = const_cast<png_bytep>(image.row(y));
    }
    bool written = info != nullptr && writeRows(png, info, rows.data(), static_cast<png_uint_32>(image.width()),
                                                static_cast<png_uint_32>(image.height()), isOpaque(image), &output);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!written) {
        fail("PNG encoding failed: " + errorText);
    }
    return output;
}

} // namespace platform
