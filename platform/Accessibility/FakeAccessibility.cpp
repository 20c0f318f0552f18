/*
 * Test doubles for the accessibility layer. FakeAccessibleNode builds an in-memory tree whose
 * every read returns nothing once hung is set. FakeWindowFinder answers from a list of window
 * rectangles, and FakeAXElement serves attributes from a map. FakeAccessibility records each
 * position asked of it and hands back one preset element under a mutex. Read counters let a test
 * check how often a node or element was asked.
 */
#include "platform/Accessibility/FakeAccessibility.h"

namespace platform {
namespace {

class FakeChildren : public AXChildren {
public:
    explicit FakeChildren(std::vector<std::shared_ptr<AXElement>> children) : children_(std::move(children)) {}
    std::size_t size() const override { return children_.size(); }
    std::shared_ptr<AXElement> at(std::size_t index) const override {
        // An index past the end gives null rather than failing.
        return index < children_.size() ? children_[index] : nullptr;
    }

private:
    std::vector<std::shared_ptr<AXElement>> children_;
};

} // namespace

AXValue FakeAXElement::copyAttributeValue(const std::string& attribute) const {
    // Counted before the hung check, so failed reads of a hung element still count.
    ++reads_;
    if (hung_) {
        return std::monostate{};
    }
    auto found = attributes_.find(attribute);
    return found == attributes_.end() ? AXValue(std::monostate{}) : found->second;
}

void FakeAXElement::setChildren(std::vector<std::shared_ptr<AXElement>> children) {
    // Children are stored as an ordinary attribute, so they are read back through
    // copyAttributeValue like any other.
    attributes_[AXAttribute::children] = std::shared_ptr<const AXChildren>(std::make_shared<FakeChildren>(std::move(children)));
}

std::shared_ptr<FakeAccessibleNode> FakeAccessibleNode::make(std::string role, std::string name) {
    auto node = std::make_shared<FakeAccessibleNode>();
    node->role = std::move(role);
    node->accessibleName = std::move(name);
    node->accessibleDescription = std::string();
    return node;
}

std::shared_ptr<FakeAccessibleNode> FakeAccessibleNode::add(std::shared_ptr<FakeAccessibleNode> child) {
    // A weak link keeps parent and child from owning each other; the parent must already be held
    // by a shared_ptr, or parent() later yields null.
    child->parent_ = weak_from_this();
    children.push_back(child);
    return child;
}

std::optional<std::string> FakeAccessibleNode::roleName() { return hung ? std::nullopt : role; }
std::optional<std::string> FakeAccessibleNode::name() { return hung ? std::nullopt : accessibleName; }
std::optional<std::string> FakeAccessibleNode::description() { return hung ? std::nullopt : accessibleDescription; }

std::optional<std::string> FakeAccessibleNode::text(std::size_t maxCharacters) {
    ++textReads_;
    if (hung || !textContent) {
        return std::nullopt;
    }
    // Text longer than maxCharacters is cut to that length; shorter text comes back whole.
    return textContent->substr(0, maxCharacters);
}

std::optional<double> FakeAccessibleNode::currentValue() { return hung ? std::nullopt : value; }

std::optional<int> FakeAccessibleNode::childCount() {
    if (hung) {
        return std::nullopt;
    }
    return static_cast<int>(children.size());
}

std::shared_ptr<AccessibleNode> FakeAccessibleNode::childAt(int index) {
    ++childReads_;
    // Negative and past-end indexes give null, and every call is still counted.
    if (hung || index < 0 || index >= static_cast<int>(children.size())) {
        return nullptr;
    }
    return children[static_cast<std::size_t>(index)];
}

std::shared_ptr<AccessibleNode> FakeAccessibleNode::parent() { return hung ? nullptr : parent_.lock(); }

std::optional<pid_t> FakeAccessibleNode::processId() { return hung ? std::nullopt : pid; }
std::optional<Rect> FakeAccessibleNode::extents() { return hung ? std::nullopt : frame; }
std::optional<bool> FakeAccessibleNode::visible() { return hung ? std::nullopt : shown; }

std::shared_ptr<AccessibleNode> FakeAccessibleNode::labelledControl() { return hung ? nullptr : labelFor.lock(); }

std::shared_ptr<AccessibleNode> FakeAccessibleNode::selectedChild() { return hung ? nullptr : selection; }

std::shared_ptr<AccessibleNode> FakeAccessibleNode::accessibleAtPoint(Point rootPixel) {
    if (hung || !answersAtPoint) {
        return nullptr;
    }
    // A preset answer wins even where it does not hold the point, which mimics applications that
    // answer a hidden node.
    if (answerAtPoint) {
        return answerAtPoint;
    }
    // Last child first, so a later-added child counts as drawn over earlier ones; visibility is
    // not checked.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if ((*it)->frame && (*it)->frame->contains(rootPixel)) {
            return *it;
        }
    }
    return nullptr;
}

std::optional<WindowUnderPoint> FakeWindowFinder::windowAt(Point rootPixel) {
    if (!reachable) {
        return std::nullopt;
    }
    for (const auto& entry : windows) {
        // The first entry that holds the point wins, so the list runs from topmost window down.
        if (entry.frame.contains(rootPixel)) {
            return entry.window;
        }
    }
    // Outside every window: the bare root, with window 0, no pid and no name.
    WindowUnderPoint bareRoot;
    bareRoot.desktop = true;
    return bareRoot;
}

std::shared_ptr<AXElement> FakeAccessibility::elementAtPosition(Point serverPoint) {
    std::lock_guard lock(mutex_);
    // Recorded even when no element is set, in which case null is returned.
    requested_.push_back(serverPoint);
    return element_;
}

void FakeAccessibility::setElement(std::shared_ptr<AXElement> element) {
    std::lock_guard lock(mutex_);
    element_ = std::move(element);
}

std::vector<Point> FakeAccessibility::requestedPoints() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

} // namespace platform
