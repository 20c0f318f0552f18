#pragma once

#include "platform/Geometry/Geometry.h"
#include "platform/Reporter/ErrorObject.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// A display that can be captured. Sizes and the frame are in points; the frame
// lies in the window-server space (origin at the top left of the primary
// screen, y growing downwards).
struct ShareableDisplay {
    std::uint32_t displayID = 0;
    int width = 0;
    int height = 0;
    Rect frame;
    friend bool operator==(const ShareableDisplay&, const ShareableDisplay&) = default;
};

// The application that owns a window. On X11 the bundle identifier is the
// window's WM_CLASS class name (empty when the window sets none).
struct OwningApplication {
    pid_t processID = 0;
    std::string bundleIdentifier;
    std::string applicationName;
    friend bool operator==(const OwningApplication&, const OwningApplication&) = default;
};

// Window layers: 0 is the layer of normal application windows.
namespace WindowLayer {
constexpr int desktop = -2147483623;
constexpr int normal = 0;
constexpr int floating = 3;
constexpr int dock = 20;
constexpr int popUpMenu = 101;
constexpr int overlay = 102;
} // namespace WindowLayer

// A window that can be captured. The window number is the X11 id of the
// application's top-level (client) window; the frame is its client area in
// window-server points.
struct ShareableWindow {
    std::uint32_t windowID = 0;
    std::optional<OwningApplication> owningApplication;
    std::optional<std::string> title;
    int windowLayer = WindowLayer::normal;
    Rect frame;
    bool isOnScreen = false;
    bool isActive = false;  // not minimised or hidden
    friend bool operator==(const ShareableWindow&, const ShareableWindow&) = default;
};

struct ShareableContent {
    std::vector<ShareableDisplay> displays;
    std::vector<ShareableWindow> windows;  // front to back
};

// The answer of a shareable-content request: content, or the error that
// stopped it (never both).
struct ShareableContentAnswer {
    std::optional<ShareableContent> content;
    std::optional<ErrorObject> error;
};

} // namespace platform
