#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A window's bounds as the window list gives them, key by key; readers decide
// what a missing key means.
struct WindowBoundsEntry {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
    friend bool operator==(const WindowBoundsEntry&, const WindowBoundsEntry&) = default;
};

// One entry of the window server's window list. Every field may be missing,
// as a key of the list's dictionaries may be; numbers are kept as read so a
// reader can apply its own range checks.
struct WindowListEntry {
    std::optional<std::int64_t> number;        // the window number
    std::optional<std::int64_t> ownerPID;
    std::optional<std::string> ownerName;
    std::optional<std::string> name;           // the window title
    std::optional<std::int64_t> layer;
    std::optional<WindowBoundsEntry> bounds;   // window-server points
    std::optional<bool> isOnScreen;
    friend bool operator==(const WindowListEntry&, const WindowListEntry&) = default;
};

// Options of a window-list copy, as bit values.
enum WindowListOption : unsigned {
    windowListAll = 0,
    windowListOnScreenOnly = 1,
    windowListExcludeDesktopElements = 16,
};

} // namespace platform
