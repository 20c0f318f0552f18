#include "platform/Accessibility/ElementLocator.h"

#include "platform/Accessibility/NodeElement.h"

namespace platform {

ElementLocator::ElementLocator(DesktopSource desktop, std::shared_ptr<WindowFinder> windows,
                               std::chrono::milliseconds budget)
    : desktop_(std::move(desktop)), windows_(std::move(windows)), budget_(budget) {}

std::shared_ptr<AXElement> ElementLocator::elementAt(Point rootPixel) {
    deadline_ = std::chrono::steady_clock::now() + budget_;
    auto window = windows_ ? windows_->windowAt(rootPixel) : std::nullopt;
    if (!window) {
        return nullptr;
    }
    auto fallback = [&] { return std::make_shared<WindowElement>(window->name); };
    if (!window->pid) {
        return fallback();
    }
    auto desktop = desktop_ ? desktop_() : nullptr;
    if (!desktop) {
        return fallback();
    }
    auto application = applicationFor(*desktop, *window->pid);
    if (!application) {
        return fallback();
    }
    auto node = topLevelAt(*application, rootPixel, window->name);
    if (!node) {
        return fallback();
    }
    for (int depth = 0; depth < maxDepth && std::chrono::steady_clock::now() < deadline_; ++depth) {
        auto child = node->accessibleAtPoint(rootPixel);
        if (!child) {
            break;
        }
        node = std::move(child);
    }
    return std::make_shared<NodeElement>(std::move(node));
}

std::shared_ptr<AccessibleNode> ElementLocator::applicationFor(AccessibleNode& desktop, pid_t pid) {
    auto count = desktop.childCount();
    if (!count) {
        return nullptr;
    }
    for (int i = 0; i < *count && i < maxApplications && std::chrono::steady_clock::now() < deadline_; ++i) {
        auto application = desktop.childAt(i);
        if (application && application->processId() == pid) {
            return application;
        }
    }
    return nullptr;
}

std::shared_ptr<AccessibleNode> ElementLocator::topLevelAt(AccessibleNode& application, Point rootPixel,
                                                           const std::string& name) {
    auto count = application.childCount();
    if (!count) {
        return nullptr;
    }
    std::shared_ptr<AccessibleNode> first;
    for (int i = 0; i < *count && i < maxTopLevels && std::chrono::steady_clock::now() < deadline_; ++i) {
        auto topLevel = application.childAt(i);
        if (!topLevel) {
            continue;
        }
        auto extents = topLevel->extents();
        if (!extents || extents->isEmpty() || !extents->contains(rootPixel)) {
            continue;
        }
        // Of several windows of one application over the point, the one the
        // window system shows there carries its title.
        if (!name.empty() && topLevel->name() == name) {
            return topLevel;
        }
        if (!first) {
            first = std::move(topLevel);
        }
    }
    return first;
}

} // namespace platform
