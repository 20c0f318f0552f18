#include "platform/Accessibility/NodeElement.h"

#include <cctype>
#include <map>

namespace platform {
namespace {

const std::map<std::string, std::string>& roleTable() {
    static const std::map<std::string, std::string> table = {
        {"push button", "AXButton"},
        {"push button menu", "AXMenuButton"},
        {"toggle button", "AXCheckBox"},
        {"check box", "AXCheckBox"},
        {"radio button", "AXRadioButton"},
        {"label", "AXStaticText"},
        {"static", "AXStaticText"},
        {"caption", "AXStaticText"},
        {"paragraph", "AXStaticText"},
        {"text", "AXTextField"},
        {"entry", "AXTextField"},
        {"password text", "AXTextField"},
        {"document text", "AXTextArea"},
        {"terminal", "AXTextArea"},
        {"panel", "AXGroup"},
        {"filler", "AXGroup"},
        {"section", "AXGroup"},
        {"grouping", "AXGroup"},
        {"form", "AXGroup"},
        {"viewport", "AXGroup"},
        {"frame", "AXWindow"},
        {"window", "AXWindow"},
        {"dialog", "AXWindow"},
        {"alert", "AXWindow"},
        {"application", "AXApplication"},
        {"menu", "AXMenu"},
        {"popup menu", "AXMenu"},
        {"menu bar", "AXMenuBar"},
        {"menu item", "AXMenuItem"},
        {"check menu item", "AXMenuItem"},
        {"radio menu item", "AXMenuItem"},
        {"tearoff menu item", "AXMenuItem"},
        {"combo box", "AXComboBox"},
        {"list", "AXList"},
        {"list box", "AXList"},
        {"list item", "AXCell"},
        {"table", "AXTable"},
        {"table cell", "AXCell"},
        {"table row", "AXRow"},
        {"tree", "AXOutline"},
        {"tree table", "AXOutline"},
        {"tree item", "AXRow"},
        {"column header", "AXCell"},
        {"table column header", "AXCell"},
        {"scroll bar", "AXScrollBar"},
        {"scroll pane", "AXScrollArea"},
        {"slider", "AXSlider"},
        {"spin button", "AXIncrementor"},
        {"progress bar", "AXProgressIndicator"},
        {"level bar", "AXLevelIndicator"},
        {"image", "AXImage"},
        {"icon", "AXImage"},
        {"link", "AXLink"},
        {"heading", "AXHeading"},
        {"page tab", "AXRadioButton"},
        {"page tab list", "AXTabGroup"},
        {"tool bar", "AXToolbar"},
        {"split pane", "AXSplitGroup"},
        {"separator", "AXSplitter"},
        {"tool tip", "AXHelpTag"},
        {"document web", "AXWebArea"},
        {"document frame", "AXWebArea"},
        {"status bar", "AXGroup"},
    };
    return table;
}

std::string camelCase(const std::string& name) {
    std::string result;
    bool upper = true;
    for (char c : name) {
        if (c == ' ' || c == '-' || c == '_') {
            upper = true;
            continue;
        }
        result += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return result;
}

class NodeChildren : public AXChildren {
public:
    NodeChildren(std::shared_ptr<AccessibleNode> node, std::size_t count) : node_(std::move(node)), count_(count) {}
    std::size_t size() const override { return count_; }
    std::shared_ptr<AXElement> at(std::size_t index) const override {
        if (index >= count_) {
            return nullptr;
        }
        auto child = node_->childAt(static_cast<int>(index));
        if (!child) {
            return nullptr;
        }
        return std::make_shared<NodeElement>(std::move(child));
    }

private:
    std::shared_ptr<AccessibleNode> node_;
    std::size_t count_;
};

AXValue fromOptional(std::optional<std::string> text) {
    if (!text) {
        return std::monostate{};
    }
    return std::move(*text);
}

} // namespace

std::optional<std::string> axRoleName(const std::string& atspiRoleName) {
    if (atspiRoleName.empty()) {
        return std::nullopt;
    }
    auto found = roleTable().find(atspiRoleName);
    if (found != roleTable().end()) {
        return found->second;
    }
    return "AX" + camelCase(atspiRoleName);
}

AXValue NodeElement::copyAttributeValue(const std::string& attribute) const {
    if (attribute == AXAttribute::role) {
        auto role = node_->roleName();
        auto mapped = role ? axRoleName(*role) : std::nullopt;
        return mapped ? AXValue(*mapped) : AXValue(std::monostate{});
    }
    if (attribute == AXAttribute::value) {
        auto role = node_->roleName();
        if (!role || *role == passwordRoleName) {
            // A field whose role cannot be told may be a password field: its
            // text stays unread.
            return std::monostate{};
        }
        if (auto text = node_->text(maxValueCharacters)) {
            return std::move(*text);
        }
        if (auto number = node_->currentValue()) {
            return *number;
        }
        return std::monostate{};
    }
    if (attribute == AXAttribute::title) {
        return fromOptional(node_->name());
    }
    if (attribute == AXAttribute::description) {
        return fromOptional(node_->description());
    }
    if (attribute == AXAttribute::children) {
        auto count = node_->childCount();
        if (!count || *count < 0) {
            return std::monostate{};
        }
        return std::shared_ptr<const AXChildren>(std::make_shared<NodeChildren>(node_, static_cast<std::size_t>(*count)));
    }
    return std::monostate{};
}

AXValue WindowElement::copyAttributeValue(const std::string& attribute) const {
    if (attribute == AXAttribute::role) {
        return std::string("AXWindow");
    }
    if (attribute == AXAttribute::title) {
        return title_;
    }
    return std::monostate{};
}

} // namespace platform
