#pragma once

#include "platform/Accessibility/Accessibility.h"
#include "platform/Accessibility/AccessibleNode.h"
#include "platform/Accessibility/ElementLocator.h"

#include <map>
#include <mutex>
#include <vector>

namespace platform {

// An element with scripted attributes. A hung element answers nothing, as an
// application that lets every read time out.
class FakeAXElement : public AXElement {
public:
    FakeAXElement() = default;
    explicit FakeAXElement(std::map<std::string, AXValue> attributes) : attributes_(std::move(attributes)) {}
    AXValue copyAttributeValue(const std::string& attribute) const override;

    void set(const std::string& attribute, AXValue value) { attributes_[attribute] = std::move(value); }
    void setChildren(std::vector<std::shared_ptr<AXElement>> children);
    void setHung(bool hung) { hung_ = hung; }
    int reads() const { return reads_; }

private:
    std::map<std::string, AXValue> attributes_;
    bool hung_ = false;
    mutable int reads_ = 0;
};

// A scripted accessibility node, the stand-in for an application's AT-SPI
// objects. A hung node fails every read.
class FakeAccessibleNode : public AccessibleNode, public std::enable_shared_from_this<FakeAccessibleNode> {
public:
    std::optional<std::string> role;
    std::optional<std::string> accessibleName;
    std::optional<std::string> accessibleDescription;
    std::optional<std::string> textContent;  // set when the node has a text interface
    std::optional<double> value;             // set when the node has a value interface
    std::vector<std::shared_ptr<FakeAccessibleNode>> children;
    std::optional<pid_t> pid;
    std::optional<Rect> frame;  // root pixels
    std::optional<bool> shown = true;
    bool hung = false;
    // Whether accessibleAtPoint answers; and a wrong answer it gives instead.
    bool answersAtPoint = true;
    std::shared_ptr<FakeAccessibleNode> answerAtPoint;
    // The control this node labels; the selected child it reports.
    std::weak_ptr<FakeAccessibleNode> labelFor;
    std::shared_ptr<FakeAccessibleNode> selection;

    static std::shared_ptr<FakeAccessibleNode> make(std::string role, std::string name = {});
    std::shared_ptr<FakeAccessibleNode> add(std::shared_ptr<FakeAccessibleNode> child);

    std::optional<std::string> roleName() override;
    std::optional<std::string> name() override;
    std::optional<std::string> description() override;
    std::optional<std::string> text(std::size_t maxCharacters) override;
    std::optional<double> currentValue() override;
    std::optional<int> childCount() override;
    std::shared_ptr<AccessibleNode> childAt(int index) override;
    std::shared_ptr<AccessibleNode> parent() override;
    std::optional<pid_t> processId() override;
    std::optional<Rect> extents() override;
    std::optional<bool> visible() override;
    std::shared_ptr<AccessibleNode> accessibleAtPoint(Point rootPixel) override;
    std::shared_ptr<AccessibleNode> labelledControl() override;
    std::shared_ptr<AccessibleNode> selectedChild() override;

    int textReads() const { return textReads_; }
    int childReads() const { return childReads_; }

private:
    std::weak_ptr<FakeAccessibleNode> parent_;
    int textReads_ = 0;
    int childReads_ = 0;
};

// Windows on a scripted screen, topmost first; the bare desktop around them.
class FakeWindowFinder : public WindowFinder {
public:
    struct Window {
        WindowUnderPoint window;
        Rect frame;  // root pixels
    };
    std::vector<Window> windows;
    // Whether the window system can be asked at all.
    bool reachable = true;
    std::optional<WindowUnderPoint> windowAt(Point rootPixel) override;
};

// Answers a scripted element for every position and keeps the positions asked.
class FakeAccessibility : public Accessibility {
public:
    std::shared_ptr<AXElement> elementAtPosition(Point serverPoint) override;
    void setElement(std::shared_ptr<AXElement> element);
    std::vector<Point> requestedPoints() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<AXElement> element_;
    std::vector<Point> requested_;
};

} // namespace platform
