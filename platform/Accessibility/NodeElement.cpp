#include "platform/Accessibility/NodeElement.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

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

bool inSet(const std::set<std::string>& roles, const std::string& role) { return roles.count(role) > 0; }

// U+FFFC, the object replacement character: where a container's text holds
// a child object. It is no text a user sees.
constexpr std::string_view objectReplacement = "\xEF\xBF\xBC";

// The text without object replacement characters; nothing when only
// blanks are left.
std::optional<std::string> readableText(std::optional<std::string> text) {
    if (!text) {
        return std::nullopt;
    }
    for (auto at = text->find(objectReplacement); at != std::string::npos; at = text->find(objectReplacement, at)) {
        text->erase(at, objectReplacement.size());
    }
    bool blank = true;
    for (char c : *text) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            blank = false;
            break;
        }
    }
    if (blank) {
        return std::nullopt;
    }
    return text;
}

// GTK 4 names an unnamed widget after its class ("GtkEntry", "GtkFrame"):
// no name for a user.
bool isClassName(const std::string& name) {
    if (name.size() < 4 || name.compare(0, 3, "Gtk") != 0 || !std::isupper(static_cast<unsigned char>(name[3]))) {
        return false;
    }
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// The node's name when it names it for a user.
std::optional<std::string> ownName(AccessibleNode& node) {
    auto name = readableText(node.name());
    if (!name || isClassName(*name)) {
        return std::nullopt;
    }
    return name;
}

// The name without GTK's mnemonic mark: "Page _2" is shown as "Page 2" ("__"
// stands for an underscore); nothing when the name holds no such mark.
std::optional<std::string> withoutMnemonic(const std::string& name) {
    std::string shown;
    bool marked = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '_' && i + 1 < name.size()) {
            if (name[i + 1] == '_') {
                ++i;
            } else {
                marked = true;
                continue;
            }
        }
        shown += name[i];
    }
    return marked ? std::optional(shown) : std::nullopt;
}

// The name a control shows. GTK 4 names some controls by their mnemonic
// text ("Page _2"); the text the user saw is taken when a label inside the
// control shows it, so an underscore that belongs to a name stays.
std::optional<std::string> shownName(AccessibleNode& node) {
    auto name = ownName(node);
    if (!name || name->find('_') == std::string::npos) {
        return name;
    }
    auto role = node.roleName();
    auto shown = withoutMnemonic(*name);
    if (!role || !AtspiRoles::isControl(*role) || !shown) {
        return name;
    }
    constexpr int maxParts = 4;
    for (auto& part : node.children(maxParts)) {
        if (readableText(part->name()) == shown) {
            return shown;
        }
    }
    return name;
}

// A drop-down's shown value: its own text, else the name of the option
// selected in its list (a web select's options hang below it in a hidden
// list that holds the selection).
std::optional<std::string> shownValue(AccessibleNode& comboBox) {
    if (auto text = readableText(comboBox.text(NodeElement::maxValueCharacters))) {
        return text;
    }
    constexpr int maxLists = 4;
    for (auto& list : comboBox.children(maxLists)) {
        if (auto selected = list->selectedChild()) {
            if (auto name = readableText(selected->name())) {
                return name;
            }
        }
    }
    return std::nullopt;
}

AXValue fromOptional(std::optional<std::string> text) {
    if (!text) {
        return std::monostate{};
    }
    return std::move(*text);
}

// A number as a user reads it: "50", "0.25".
std::string numberText(double number) {
    if (std::isfinite(number) && std::abs(number) < 1e15 && number == std::trunc(number)) {
        return std::to_string(static_cast<long long>(number));
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", number);
    return buffer;
}

} // namespace

namespace AtspiRoles {

bool isText(const std::string& role) {
    static const std::set<std::string> roles = {
        "text", "entry", "password text", "spin button", "autocomplete", "editbar", "terminal",
        "document text", "document web", "document frame", "document email", "document spreadsheet",
        "document presentation", "label", "static", "caption", "paragraph", "heading",
    };
    return inSet(roles, role);
}

bool isValue(const std::string& role) {
    static const std::set<std::string> roles = {
        "slider", "spin button", "dial", "scroll bar", "progress bar", "level bar",
    };
    return inSet(roles, role);
}

bool isControl(const std::string& role) {
    static const std::set<std::string> roles = {
        "push button", "push button menu", "toggle button", "check box", "radio button", "link", "menu",
        "menu item", "check menu item", "radio menu item", "tearoff menu item", "page tab",
    };
    return inSet(roles, role);
}

bool isControlPart(const std::string& role) {
    static const std::set<std::string> roles = {
        "label", "static", "caption", "paragraph", "image", "icon", "filler", "panel", "section",
    };
    return inSet(roles, role);
}

bool isPopupContent(const std::string& role) {
    static const std::set<std::string> roles = {
        "menu", "popup menu", "menu item", "check menu item", "radio menu item", "tearoff menu item",
        "list", "list box", "list item", "separator",
    };
    return inSet(roles, role);
}

bool isLabelable(const std::string& role) {
    static const std::set<std::string> roles = {
        "check box", "radio button", "toggle button", "push button", "combo box", "text", "entry",
        "password text", "spin button", "slider", "list box", "progress bar",
    };
    return inSet(roles, role);
}

} // namespace AtspiRoles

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
        // Only fields, documents and static text carry their text as value,
        // and sliders and bars their number; a button's text is its glyph,
        // a container's a row of object replacement characters.
        if (AtspiRoles::isText(*role)) {
            if (auto text = readableText(node_->text(maxValueCharacters))) {
                return std::move(*text);
            }
        }
        if (AtspiRoles::isValue(*role)) {
            if (auto number = node_->currentValue()) {
                return numberText(*number);
            }
        }
        if (*role == "combo box" && !ownName(*node_)) {
            // A closed drop-down without a name: what it shows is what the
            // user clicked.
            if (auto shown = shownValue(*node_)) {
                return std::move(*shown);
            }
        }
        return std::monostate{};
    }
    if (attribute == AXAttribute::title) {
        return fromOptional(shownName(*node_));
    }
    if (attribute == AXAttribute::description) {
        return fromOptional(readableText(node_->description()));
    }
    if (attribute == AXAttribute::children) {
        // A named control is one thing to a user: its own text, icon and
        // box are no children to read a label from.
        if (auto role = node_->roleName(); role && AtspiRoles::isControl(*role) &&
                                           (ownName(*node_) || readableText(node_->description()))) {
            return std::monostate{};
        }
        auto count = node_->childCount();
        if (!count || *count < 0) {
            return std::monostate{};
        }
        return std::shared_ptr<const AXChildren>(std::make_shared<NodeChildren>(node_, static_cast<std::size_t>(*count)));
    }
    return std::monostate{};
}

AXValue WindowSystemElement::copyAttributeValue(const std::string& attribute) const {
    if (attribute == AXAttribute::role) {
        return role_;
    }
    if (attribute == AXAttribute::title) {
        return title_;
    }
    return std::monostate{};
}

} // namespace platform
