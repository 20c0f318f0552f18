/*
 * Picks one picture out of a window's _NET_WM_ICON list. readNetWmIcon fetches at most
 * maxPropertyValues 32-bit values; pickNetWmIcon walks them entry by entry, keeps the nearest size
 * and copies its rows into an Image.
 */
#include "platform/ScreenCapture/X11WindowIcon.h"

#include "platform/X11/X11Connection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {
// Icons larger than 512×512 are not worth their bytes for a caption.
constexpr std::uint32_t maxIconSide = 1024;
// Upper bound on the values read from the property: 4,194,304.
constexpr std::uint32_t maxPropertyValues = 4 * 1024 * 1024;
} // namespace

std::optional<Image> pickNetWmIcon(const std::uint32_t* values, std::size_t count, int pixelSize) {
    const std::uint32_t* best = nullptr;
    long bestDistance = 0;
    std::uint32_t bestSide = 0;
    std::size_t at = 0;
    while (at + 2 <= count) {
        std::uint32_t width = values[at];
        std::uint32_t height = values[at + 1];
        // A side of at most 1024 keeps width × height within 1,048,576, and the loop's at + 2 <=
        // count keeps count - at - 2 from wrapping.
        if (width == 0 || height == 0 || width > maxIconSide || height > maxIconSide ||
            static_cast<std::size_t>(width) * height > count - at - 2) {
            break;
        }
        std::uint32_t side = std::max(width, height);
        long distance = std::labs(static_cast<long>(side) - pixelSize);
        // With pixelSize 24 and entries of 16×16 and 32×32, both are 8 away, and the 32 wins the
        // tie.
        if (!best || distance < bestDistance || (distance == bestDistance && side > bestSide)) {
            best = values + at;
            bestDistance = distance;
            bestSide = side;
        }
        at += 2 + static_cast<std::size_t>(width) * height;
    }
    if (!best) {
        return std::nullopt;
    }
    int width = static_cast<int>(best[0]);
    int height = static_cast<int>(best[1]);
    Image icon = Image::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        // Each 32-bit value is copied as it lies in memory, four bytes per pixel.
        std::memcpy(icon.mutableRow(y), best + 2 + static_cast<std::size_t>(y) * width, static_cast<std::size_t>(width) * 4);
    }
    return icon;
}

std::optional<Image> readNetWmIcon(X11Connection& connection, std::uint32_t window, int pixelSize) {
    auto values = connection.cardinalListProperty(window, "_NET_WM_ICON", maxPropertyValues);
    return pickNetWmIcon(values.data(), values.size(), pixelSize);
}

} // namespace platform
