#include "Input/MainClickAdjuster.h"

#include "Shared/ScreenLookup.h"

#include "platform/Console/Console.h"
#include "platform/ScreenCapture/ScreenCapture.h"

#include <cmath>
#include <limits>

namespace {

using platform::describe;

// The window's bounds from the on-screen list (desktop elements left out):
// the first entry whose number, read as a 32-bit number, is the window's.
std::optional<platform::Rect> listedBounds(std::uint32_t windowID) {
    auto entries = platform::ScreenCapture::shared().windowList(platform::windowListOnScreenOnly |
                                                                platform::windowListExcludeDesktopElements);
    if (!entries) {
        return std::nullopt;
    }
    for (const auto& entry : *entries) {
        if (!entry.number || *entry.number < 0 || *entry.number > std::numeric_limits<std::int32_t>::max() ||
            *entry.number != std::int64_t(windowID)) {
            continue;
        }
        const auto& bounds = entry.bounds;
        if (!bounds || !bounds->x || !bounds->y || !bounds->width || !bounds->height) {
            return std::nullopt;
        }
        return platform::Rect{*bounds->x, *bounds->y, *bounds->width, *bounds->height};
    }
    return std::nullopt;
}

} // namespace

platform::Point MainClickAdjuster::windowClickPosition(const platform::ShareableWindow& window, platform::Point click,
                                                       double imageWidth, double imageHeight) {
    auto bounds = listedBounds(window.windowID);
    if (!bounds) {
        return {0, 0};
    }
    const platform::Rect& w = *bounds;
    platform::printLine("🧮 windowRect " + describe(w));
    platform::printLine("🧮 click location " + describe(click));
    if (w.width == 0 || w.height == 0) {
        // Nothing to scale against: no position inside the window.
        return {0, 0};
    }
    double xScale = imageWidth / w.width;
    double yScale = imageHeight / w.height;
    platform::printLine("🧮 xScale " + describe(xScale));
    platform::printLine("🧮 yScale " + describe(yScale));

    auto primary = primaryScreen();
    if (!primary) {
        return {0, 0};
    }
    double h = primary->frame.height;
    // The click's distance below the window's top edge. One formula holds
    // wherever the window lies, above, across or below the primary screen.
    platform::Point answer{std::fabs(click.x - w.x) * xScale, std::fabs(h - click.y - w.y) * yScale};
    if (primary->frame.contains(click)) {
        platform::printLine("🧮 convertedPointBaseOnTopLeft " + describe(answer));
    } else {
        platform::printLine("🧮 tPoint " + describe(answer) + " " + std::to_string(__LINE__));
    }
    return answer;
}

platform::Point MainClickAdjuster::displayClickPosition(const Display& display, platform::Point click,
                                                        double imageWidth, double imageHeight) {
    const platform::Rect& f = display.scDisplay.frame;
    if (f.width == 0 || f.height == 0) {
        return {0, 0};
    }
    auto primary = primaryScreen();
    if (display.isOriginScreen || !primary) {
        return {click.x * imageWidth / f.width, (f.height - click.y) * imageHeight / f.height};
    }
    double x = std::fabs(click.x - f.x) * imageWidth / f.width;
    // The click's distance below the display's top edge, in points, for a
    // display above, beside or below the primary screen alike.
    double d = primary->frame.height - click.y - f.y;
    return {x, d * imageHeight / f.height};
}
