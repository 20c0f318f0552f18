#include "Input/AccessibilityElementLookup.h"
#include "Input/AccessibilityElementReader.h"

#include "platform/Accessibility/FakeAccessibility.h"
#include "platform/Accessibility/NodeElement.h"

#include <gtest/gtest.h>

#include <memory>

using platform::AXValue;
using platform::FakeAccessibleNode;
using platform::FakeAXElement;

namespace {

std::shared_ptr<FakeAXElement> element(std::map<std::string, AXValue> attributes) {
    return std::make_shared<FakeAXElement>(std::move(attributes));
}

} // namespace

TEST(AccessibilityElementReaderTest, PicksTheLabelInOrder) {
    auto staticText = element({{"AXRole", std::string("AXStaticText")}, {"AXValue", std::string("Total")}});
    auto group = element({{"AXRole", std::string("AXGroup")}, {"AXTitle", std::string("Summary")}});
    group->setChildren({element({{"AXValue", std::string("first")}}), staticText});
    auto emptyGroup = element({{"AXRole", std::string("AXGroup")}, {"AXDescription", std::string("Pane")}});
    emptyGroup->setChildren({});

    struct Case {
        const char* name;
        std::shared_ptr<FakeAXElement> element;
        RoleAndLabel expected;
    };
    const Case cases[] = {
        {"text field value wins over its title",
         element({{"AXRole", std::string("AXTextField")},
                  {"AXValue", std::string("hello")},
                  {"AXTitle", std::string("Name")}}),
         {"AXTextField", "hello"}},
        {"empty value, no children: description before title",
         element({{"AXRole", std::string("AXButton")},
                  {"AXValue", std::string()},
                  {"AXDescription", std::string("Close")},
                  {"AXTitle", std::string("Dismiss")}}),
         {"AXButton", "Close"}},
        {"the last child's value", group, {"AXGroup", "Total"}},
        {"no children at all", emptyGroup, {"AXGroup", "Pane"}},
        {"a number is no text",
         element({{"AXRole", std::string("AXCheckBox")}, {"AXValue", 1.0}, {"AXTitle", std::string("Remember me")}}),
         {"AXCheckBox", "Remember me"}},
        {"a Boolean is no text",
         element({{"AXRole", std::string("AXCheckBox")}, {"AXValue", true}, {"AXDescription", std::string("On")}}),
         {"AXCheckBox", "On"}},
        {"no role, no texts", element({}), {"-", std::nullopt}},
        {"a role that is no text", element({{"AXRole", 3.0}, {"AXTitle", std::string("T")}}), {"-", "T"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roleAndLabel(*c.element), c.expected) << c.name;
    }
}

TEST(AccessibilityElementReaderTest, ReadsOnlyTheLastChild) {
    auto first = element({{"AXValue", std::string("first")}});
    auto last = element({{"AXValue", std::string("last")}});
    auto parent = element({{"AXRole", std::string("AXList")}});
    parent->setChildren({first, last});
    EXPECT_EQ(roleAndLabel(*parent).label, "last");
    EXPECT_EQ(first->reads(), 0);
    EXPECT_EQ(last->reads(), 1);
    EXPECT_EQ(parent->reads(), 5);
}

TEST(AccessibilityElementReaderTest, ElementTypeText) {
    const std::pair<const char*, const char*> cases[] = {
        {"AXStaticText", "Static Text"}, {"AXButton", "Button"}, {"AXPopUpButton", "Pop Up Button"},
        {"-", "-"},                      {"AXWindow", "Window"}, {"AXAXGroup", "Group"},
    };
    for (const auto& [role, text] : cases) {
        EXPECT_EQ(elementTypeText(role), text) << role;
    }
}

TEST(AccessibilityElementReaderTest, NodeElementsMapRolesAndKeepPasswordsUnread) {
    struct Case {
        const char* atspiRole;
        std::optional<std::string> text;
        std::optional<double> value;
        std::string name;
        RoleAndLabel expected;
    };
    const Case cases[] = {
        {"push button", std::nullopt, std::nullopt, "Press Me", {"AXButton", "Press Me"}},
        {"label", std::string("Static words"), std::nullopt, "", {"AXStaticText", "Static words"}},
        {"text", std::string("hello field"), std::nullopt, "Name", {"AXTextField", "hello field"}},
        {"entry", std::string(""), std::nullopt, "Search", {"AXTextField", "Search"}},
        {"check box", std::nullopt, 1.0, "Remember me", {"AXCheckBox", "Remember me"}},
        {"panel", std::nullopt, std::nullopt, "", {"AXGroup", std::nullopt}},
        {"frame", std::nullopt, std::nullopt, "Editor", {"AXWindow", "Editor"}},
        {"desktop frame", std::nullopt, std::nullopt, "", {"AXDesktopFrame", std::nullopt}},
        {"tearoff menu item", std::nullopt, std::nullopt, "More", {"AXMenuItem", "More"}},
        {"password text", std::string("hunter2"), std::nullopt, "Password", {"AXTextField", "Password"}},
        // Numbers are a slider's or spin button's text.
        {"slider", std::nullopt, 50.0, "", {"AXSlider", "50"}},
        {"spin button", std::nullopt, 0.25, "", {"AXIncrementor", "0.25"}},
        // Only fields, documents and static text have their text as value.
        {"push button", std::string("\u2699"), std::nullopt, "Icon only", {"AXButton", "Icon only"}},
        {"panel", std::string("\uFFFC\uFFFC"), std::nullopt, "Sign in", {"AXGroup", "Sign in"}},
        {"document web", std::string("\uFFFC"), std::nullopt, "Shop", {"AXWebArea", "Shop"}},
        {"paragraph", std::string("Total \uFFFC"), std::nullopt, "", {"AXStaticText", "Total "}},
        // GTK 4 names an unnamed widget after its class.
        {"panel", std::nullopt, std::nullopt, "GtkFrame", {"AXGroup", std::nullopt}},
    };
    for (const auto& c : cases) {
        auto node = FakeAccessibleNode::make(c.atspiRole, c.name);
        node->textContent = c.text;
        node->value = c.value;
        platform::NodeElement nodeElement(node);
        EXPECT_EQ(roleAndLabel(nodeElement), c.expected) << c.atspiRole;
        if (std::string(c.atspiRole) == platform::passwordRoleName) {
            EXPECT_EQ(node->textReads(), 0) << "a password field's text was read";
        }
    }
}

TEST(AccessibilityElementReaderTest, PasswordFieldAsLastChildStaysUnread) {
    auto field = FakeAccessibleNode::make("password text", "");
    field->textContent = "hunter2";
    auto form = FakeAccessibleNode::make("panel", "Sign in");
    form->add(FakeAccessibleNode::make("label", "User"));
    form->add(field);
    platform::NodeElement formElement(form);
    EXPECT_EQ(roleAndLabel(formElement), (RoleAndLabel{"AXGroup", "Sign in"}));
    EXPECT_EQ(field->textReads(), 0);
}

TEST(AccessibilityElementReaderTest, NamedControlsAreLabelledByTheirNameNotTheirText) {
    // GTK 4 and browsers show a button's glyph as a text child.
    auto button = FakeAccessibleNode::make("push button", "Icon only");
    button->add(FakeAccessibleNode::make("label", ""))->textContent = "\u2699";
    EXPECT_EQ(roleAndLabel(platform::NodeElement(button)), (RoleAndLabel{"AXButton", "Icon only"}));

    // Nameless, the control's text is all that labels it.
    auto nameless = FakeAccessibleNode::make("push button", "");
    nameless->add(FakeAccessibleNode::make("label", ""))->textContent = "Save";
    EXPECT_EQ(roleAndLabel(platform::NodeElement(nameless)), (RoleAndLabel{"AXButton", "Save"}));
}

TEST(AccessibilityElementReaderTest, GtkMnemonicMarksAreDroppedWhereTheControlShowsTheText) {
    // GTK 4 names a stack switcher's button "Page _2" and shows "Page 2".
    auto tab = FakeAccessibleNode::make("page tab", "Page _2");
    tab->add(FakeAccessibleNode::make("label", "Page 2"));
    EXPECT_EQ(roleAndLabel(platform::NodeElement(tab)), (RoleAndLabel{"AXRadioButton", "Page 2"}));

    // An underscore the control shows is part of its name.
    auto file = FakeAccessibleNode::make("push button", "open_file.txt");
    file->add(FakeAccessibleNode::make("label", "open_file.txt"));
    EXPECT_EQ(roleAndLabel(platform::NodeElement(file)), (RoleAndLabel{"AXButton", "open_file.txt"}));
    auto bare = FakeAccessibleNode::make("push button", "Save _As");
    EXPECT_EQ(roleAndLabel(platform::NodeElement(bare)), (RoleAndLabel{"AXButton", "Save _As"}));
}

TEST(AccessibilityElementReaderTest, ADropDownWithoutANameIsLabelledByWhatItShows) {
    // A web select: its options hang in a hidden list that holds the selection.
    auto select = FakeAccessibleNode::make("combo box", "");
    auto list = select->add(FakeAccessibleNode::make("menu", ""));
    list->add(FakeAccessibleNode::make("menu item", "Red"));
    list->selection = list->add(FakeAccessibleNode::make("menu item", "Blue"));
    EXPECT_EQ(roleAndLabel(platform::NodeElement(select)), (RoleAndLabel{"AXComboBox", "Blue"}));

    // A drop-down with a name keeps it; one that shows its text shows that.
    auto named = FakeAccessibleNode::make("combo box", "Size");
    named->add(list);
    EXPECT_EQ(roleAndLabel(platform::NodeElement(named)), (RoleAndLabel{"AXComboBox", "Size"}));
    auto editable = FakeAccessibleNode::make("combo box", "");
    editable->textContent = "Green";
    EXPECT_EQ(roleAndLabel(platform::NodeElement(editable)), (RoleAndLabel{"AXComboBox", "Green"}));
}

TEST(AccessibilityElementReaderTest, AnElementThatTimesOutGivesNoRoleAndNoLabel) {
    auto hungElement = element({{"AXRole", std::string("AXButton")}, {"AXTitle", std::string("OK")}});
    hungElement->setHung(true);
    EXPECT_EQ(roleAndLabel(*hungElement), (RoleAndLabel{"-", std::nullopt}));

    auto hungNode = FakeAccessibleNode::make("push button", "OK");
    hungNode->hung = true;
    platform::NodeElement nodeElement(hungNode);
    EXPECT_EQ(roleAndLabel(nodeElement), (RoleAndLabel{"-", std::nullopt}));
}

TEST(AccessibilityElementReaderTest, LookupAtAPointAsksTheServiceOnce) {
    auto accessibility = std::make_shared<platform::FakeAccessibility>();
    auto previous = platform::Accessibility::install(accessibility);

    EXPECT_FALSE(accessibilityElement({10, 20}));

    accessibility->setElement(element({{"AXRole", std::string("AXStaticText")}, {"AXValue", std::string("Hi")}}));
    testing::internal::CaptureStdout();
    auto found = accessibilityElement({10.25, 20.5});
    std::string printed = testing::internal::GetCapturedStdout();
    platform::Accessibility::install(previous);

    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (RoleAndLabel{"AXStaticText", "Hi"}));
    EXPECT_EQ(printed, "Element Type: Static Text\n");
    ASSERT_EQ(accessibility->requestedPoints().size(), 2u);
    EXPECT_EQ(accessibility->requestedPoints()[1], (platform::Point{10.25, 20.5}));
}
