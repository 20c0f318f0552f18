#pragma once

#include "platform/Accessibility/AXElement.h"
#include "platform/Accessibility/AccessibleNode.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The top-level window shown at a position, as the window system knows it.
struct WindowUnderPoint {
    std::uint32_t window = 0;
    std::optional<pid_t> pid;
    std::string name;
};

class WindowFinder {
public:
    virtual ~WindowFinder() = default;
    virtual std::optional<WindowUnderPoint> windowAt(Point rootPixel) = 0;
};

// Finds the element at a position: the application that owns the window
// under the point (by its process), its top-level accessible that contains
// the point, then the deepest child at the point. When the application
// shows no accessibility tree there, the answer is the window itself (role
// AXWindow, titled with its name), so a click on any window has an element.
class ElementLocator {
public:
    using DesktopSource = std::function<std::shared_ptr<AccessibleNode>()>;

    ElementLocator(DesktopSource desktop, std::shared_ptr<WindowFinder> windows,
                   std::chrono::milliseconds budget = std::chrono::milliseconds(1500));

    std::shared_ptr<AXElement> elementAt(Point rootPixel);

    static constexpr int maxDepth = 64;
    static constexpr int maxApplications = 512;
    static constexpr int maxTopLevels = 64;

private:
    std::shared_ptr<AccessibleNode> applicationFor(AccessibleNode& desktop, pid_t pid);
    std::shared_ptr<AccessibleNode> topLevelAt(AccessibleNode& application, Point rootPixel, const std::string& name);

    DesktopSource desktop_;
    std::shared_ptr<WindowFinder> windows_;
    std::chrono::milliseconds budget_;
    std::chrono::steady_clock::time_point deadline_;
};

} // namespace platform
