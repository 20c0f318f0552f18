#pragma once

#include "platform/Accessibility/AXElement.h"
#include "platform/Accessibility/AccessibleNode.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The top-level window shown at a position, as the window system knows it.
struct WindowUnderPoint {
    // 0 over the bare root window.
    std::uint32_t window = 0;
    std::optional<pid_t> pid;
    std::string name;
    // Root-pixel rectangles of the client window and of the top-level that
    // holds it (the window manager's frame, or the window itself).
    std::optional<Rect> frame;
    std::optional<Rect> outerFrame;
    // The desktop itself: the bare root, or a window the window manager is
    // told is the desktop (_NET_WM_WINDOW_TYPE_DESKTOP).
    bool desktop = false;
};

class WindowFinder {
public:
    virtual ~WindowFinder() = default;
    // The bare root is the desktop; nothing when the window system cannot
    // be asked.
    virtual std::optional<WindowUnderPoint> windowAt(Point rootPixel) = 0;
};

// Finds the element at a position.
//
// The window system says which window is under the point; its process names
// the application and its geometry the accessible top-level: the one whose
// extents are the window's (a dialog over its main window, whatever their
// titles). A window no top-level matches is a pop-up (a menu, a popover):
// the application's tree is searched for the visible pop-up content there
// before any window beneath. From there the walk goes down to the deepest
// visible element whose extents hold the point, trusting an application's
// own answer only when it is visible and holds the point, and searching the
// children by their extents otherwise. A click on the text or icon of a
// button, link, menu item, tab or check box names that control, and a click
// on the text of a label names the form control it labels.
//
// When the application shows no accessibility tree there, the answer is the
// window itself (role AXWindow, titled with its name), so a click on any
// window has an element. Where no application's window lies (the bare root,
// or a desktop window without a tree) the answer is the desktop (role
// AXDesktop, titled "Desktop"). Only a window system that cannot be asked
// gives nothing.
class ElementLocator {
public:
    using DesktopSource = std::function<std::shared_ptr<AccessibleNode>()>;

    ElementLocator(DesktopSource desktop, std::shared_ptr<WindowFinder> windows,
                   std::chrono::milliseconds budget = std::chrono::milliseconds(1500));

    std::shared_ptr<AXElement> elementAt(Point rootPixel);

    static constexpr int maxDepth = 64;
    static constexpr int maxApplications = 512;
    static constexpr int maxTopLevels = 64;
    // Children looked at, by their extents, below one node.
    static constexpr int maxChildrenSearched = 256;
    // Nodes looked at while searching an application for a pop-up.
    static constexpr int maxPopupNodes = 512;

private:
    // A node and where its application's coordinates start, in root pixels:
    // a point is asked of the node as rootPixel - origin.
    struct Placed {
        std::shared_ptr<AccessibleNode> node;
        Point origin;
    };

    std::shared_ptr<AccessibleNode> applicationFor(AccessibleNode& desktop, pid_t pid);
    std::optional<Placed> topLevelFor(AccessibleNode& application, const WindowUnderPoint& window, Point rootPixel);
    std::optional<Placed> popupAt(AccessibleNode& application, const Rect& window, Point rootPixel);
    std::shared_ptr<AccessibleNode> walkDown(std::shared_ptr<AccessibleNode> node, Point point);
    std::shared_ptr<AccessibleNode> childByExtents(AccessibleNode& node, Point point);
    bool inClosedPopup(AccessibleNode& node);
    std::shared_ptr<AccessibleNode> enclosingControl(const std::shared_ptr<AccessibleNode>& deepest, Point point);
    std::shared_ptr<AccessibleNode> labelledControl(const std::shared_ptr<AccessibleNode>& deepest, Point point);
    bool expired() const;

    DesktopSource desktop_;
    std::shared_ptr<WindowFinder> windows_;
    std::chrono::milliseconds budget_;
    std::chrono::steady_clock::time_point deadline_;
};

} // namespace platform
