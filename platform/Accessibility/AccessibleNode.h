#pragma once

#include "platform/Geometry/Geometry.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// One object of the desktop's accessibility tree as AT-SPI describes it.
// Every read may fail (the application is gone, hung or does not answer in
// time); a failed read answers nothing. Positions are root-window pixels.
class AccessibleNode {
public:
    virtual ~AccessibleNode() = default;

    // The AT-SPI role name ("push button", "password text", ...); nothing for an invalid role.
    virtual std::optional<std::string> roleName() = 0;
    virtual std::optional<std::string> name() = 0;
    virtual std::optional<std::string> description() = 0;
    // The text interface's content, at most `maxCharacters`; nothing without one.
    virtual std::optional<std::string> text(std::size_t maxCharacters) = 0;
    // The value interface's current value; nothing without one.
    virtual std::optional<double> currentValue() = 0;
    virtual std::optional<int> childCount() = 0;
    virtual std::shared_ptr<AccessibleNode> childAt(int index) = 0;
    // The first `limit` children, read at once where the application can;
    // children that cannot be read are left out.
    virtual std::vector<std::shared_ptr<AccessibleNode>> children(int limit) {
        std::vector<std::shared_ptr<AccessibleNode>> result;
        auto count = childCount();
        for (int i = 0; count && i < *count && i < limit; ++i) {
            if (auto child = childAt(i)) {
                result.push_back(std::move(child));
            }
        }
        return result;
    }
    // The node that holds this one; nothing at the top or on a failed read.
    virtual std::shared_ptr<AccessibleNode> parent() = 0;

    // The process of the application the node belongs to.
    virtual std::optional<pid_t> processId() = 0;
    // Root-window pixels as the application reports them. Some toolkits
    // (GTK 4) report positions relative to the node's own X window instead;
    // the locator finds that out from the window's geometry.
    virtual std::optional<Rect> extents() = 0;
    // False when the node is neither showing nor visible (a closed menu, a
    // hidden notebook page); nothing when its state cannot be read.
    virtual std::optional<bool> visible() = 0;
    // Reads the extents and states of these nodes (of the same tree), where
    // the backend can, all at once: a walk asks it of a node's children
    // before it looks at them one by one.
    virtual void readAhead(const std::vector<std::shared_ptr<AccessibleNode>>& nodes) { (void)nodes; }
    // The child that contains the point, when the node has one.
    virtual std::shared_ptr<AccessibleNode> accessibleAtPoint(Point rootPixel) = 0;
    // The control this node is the label of (a LABEL_FOR relation); nothing
    // when it labels none or cannot say.
    virtual std::shared_ptr<AccessibleNode> labelledControl() { return nullptr; }
    // The first selected child of a node that holds a selection (the option
    // list of a drop-down); nothing otherwise.
    virtual std::shared_ptr<AccessibleNode> selectedChild() { return nullptr; }
};

// The AT-SPI role name that marks password fields, whose text is never read.
inline constexpr const char* passwordRoleName = "password text";

// AT-SPI role names by what the lookup makes of them.
namespace AtspiRoles {
// Whose text is their value: fields, documents and static text.
bool isText(const std::string& role);
// Whose current number is their value: sliders, spin buttons, bars.
bool isValue(const std::string& role);
// Controls a user clicks as a whole and that are named by their own name:
// buttons, links, menu items, tabs, check boxes.
bool isControl(const std::string& role);
// The parts a control draws itself with: its text, its icon, a box around them.
bool isControlPart(const std::string& role);
// Pop-up content: menus and their items, lists of a drop-down.
bool isPopupContent(const std::string& role);
// Form controls a label can name: boxes, buttons, fields, lists, sliders.
bool isLabelable(const std::string& role);
} // namespace AtspiRoles

} // namespace platform
