#pragma once

#include "platform/Accessibility/AXElement.h"
#include "platform/Accessibility/AccessibleNode.h"

#include <memory>
#include <string>

namespace platform {

// The role name the service expects for an AT-SPI role name: "push button"
// is "AXButton", "label" is "AXStaticText"; a role without its own entry is
// "AX" and its name in CamelCase ("desktop frame" is "AXDesktopFrame").
// Nothing for an empty name.
std::optional<std::string> axRoleName(const std::string& atspiRoleName);

// An element over an accessibility node:
//  AXRole        the mapped role;
//  AXValue       for fields, documents and static text their text (never
//                for a password field), for sliders, spin buttons and bars
//                their current number as text ("50"); no value for any
//                other role;
//  AXTitle       the accessible name;
//  AXDescription the accessible description;
//  AXChildren    the children, fetched one at a time; none for a named
//                button, link, menu item, tab or check box.
// U+FFFC (an embedded object's place in a text) is dropped from every text.
class NodeElement : public AXElement {
public:
    explicit NodeElement(std::shared_ptr<AccessibleNode> node) : node_(std::move(node)) {}
    AXValue copyAttributeValue(const std::string& attribute) const override;

    // The longest text read as a value; longer texts are cut there.
    static constexpr std::size_t maxValueCharacters = 16384;

private:
    std::shared_ptr<AccessibleNode> node_;
};

// An element the window system answers for where no accessibility tree
// does: a role and a title, nothing else.
class WindowSystemElement : public AXElement {
public:
    WindowSystemElement(std::string role, std::string title) : role_(std::move(role)), title_(std::move(title)) {}
    AXValue copyAttributeValue(const std::string& attribute) const override;

private:
    std::string role_;
    std::string title_;
};

// The element of a window whose application exposes no accessibility tree:
// role AXWindow and the window's name as its title.
class WindowElement : public WindowSystemElement {
public:
    explicit WindowElement(std::string title) : WindowSystemElement("AXWindow", std::move(title)) {}
};

// The desktop itself, where a click lies on no application's window: the
// bare root window, or a desktop window whose application exposes no tree.
// Role AXDesktop, titled "Desktop", so a step reads "Desktop".
class DesktopElement : public WindowSystemElement {
public:
    DesktopElement() : WindowSystemElement("AXDesktop", "Desktop") {}
};

} // namespace platform
