/*
 * Builds the screen capture values the picker tests feed to the fake capture: a selectable window,
 * a matching window list entry and a display, each with defaults a test can override through the
 * arguments or by editing the result.
 */
#pragma once

#include "platform/ScreenCapture/ShareableContent.h"
#include "platform/ScreenCapture/WindowList.h"

#include <cstdint>
#include <optional>
#include <string>

namespace picker_fixtures {

// A window that passes every selectable test unless the test changes it.
inline platform::ShareableWindow selectableWindow(std::uint32_t id, std::string bundle = "org.example.Editor") {
    platform::ShareableWindow window;
    window.windowID = id;
    // The owner's pid is 100 plus the window id, so each fixture window gets its own owner pid.
    window.owningApplication = platform::OwningApplication{100 + static_cast<pid_t>(id), std::move(bundle), "Editor"};
    window.title = "Window " + std::to_string(id);
    window.isOnScreen = true;
    window.isActive = true;
    window.windowLayer = platform::WindowLayer::normal;
    window.frame = {0, 0, 400, 300};
    return window;
}

// An on-screen, layer 0 list entry with owner and title; passing the window id as `number` ties it
// to the window of that id.
inline platform::WindowListEntry listEntry(std::optional<std::int64_t> number, std::string owner = "Editor",
                                           std::string title = "Notes") {
    platform::WindowListEntry entry;
    entry.number = number;
    entry.ownerName = std::move(owner);
    entry.name = std::move(title);
    entry.layer = 0;
    entry.isOnScreen = true;
    return entry;
}

inline platform::ShareableDisplay display(std::uint32_t id, int width = 1920, int height = 1080, double x = 0) {
    // The display's frame starts at x and y 0 and is as large as the display, so x only shifts it
    // sideways.
    return platform::ShareableDisplay{id, width, height, {x, 0, double(width), double(height)}};
}

} // namespace picker_fixtures
