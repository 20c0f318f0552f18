/*
 * Ties capture displays and windows to screens and to window-list entries, scanning each list
 * linearly. Screens are matched to displays by comparing screen numbers with display ids. A
 * window's bounds come from the on-screen window list, where an entry must match both the owning
 * process and the window number.
 */
#include "Shared/ScreenLookup.h"

#include "platform/ScreenCapture/ScreenCapture.h"

#include <limits>

std::optional<platform::Screen> primaryScreen(const std::vector<platform::Screen>& screens) {
    for (const auto& screen : screens) {
        // Only the screen whose origin is exactly (0, 0) counts as primary; the first such screen
        // wins.
        if (screen.frame.x == 0 && screen.frame.y == 0) {
            return screen;
        }
    }
    return std::nullopt;
}

std::optional<platform::Screen> primaryScreen() { return primaryScreen(platform::ScreenCapture::shared().screens()); }

std::optional<std::int64_t> screenNumber(const platform::Screen& screen) { return screen.deviceDescription.screenNumber; }

std::optional<std::int64_t> screenNumber(const std::optional<platform::Screen>& screen) {
    return screen ? screenNumber(*screen) : std::nullopt;
}

std::optional<platform::Screen> screenFor(const std::vector<platform::Screen>& screens,
                                          const platform::ShareableDisplay& display) {
    for (const auto& screen : screens) {
        if (auto number = screenNumber(screen); number && *number == std::int64_t(display.displayID)) {
            return screen;
        }
    }
    return std::nullopt;
}

platform::Rect onScreenBounds(const platform::ShareableWindow& window) {
    // A missing list gives the zero rectangle, the same as a window that is not listed.
    auto entries = platform::ScreenCapture::shared().windowList(platform::windowListOnScreenOnly);
    if (!entries) {
        return {};
    }
    // Stays empty when the window has no owning application, and then only entries whose owner is
    // missing or out of range can match.
    std::optional<std::int64_t> ownerPID;
    if (window.owningApplication) {
        ownerPID = window.owningApplication->processID;
    }
    for (const auto& entry : *entries) {
        if (!entry.number) {
            continue;
        }
        // The owner is read as a 32-bit number; any other value counts as missing.
        std::optional<std::int64_t> entryPID = entry.ownerPID;
        if (entryPID && (*entryPID < std::numeric_limits<std::int32_t>::min() ||
                         *entryPID > std::numeric_limits<std::int32_t>::max())) {
            entryPID.reset();
        }
        // Both the owner and the number must agree; two empty owners compare equal.
        if (entryPID != ownerPID || *entry.number != std::int64_t(window.windowID)) {
            continue;
        }
        const auto& bounds = entry.bounds;
        // A matching entry with any coordinate missing ends the search with the zero rectangle;
        // later entries are not checked.
        if (!bounds || !bounds->x || !bounds->y || !bounds->width || !bounds->height) {
            return {};
        }
        return {*bounds->x, *bounds->y, *bounds->width, *bounds->height};
    }
    return {};
}
