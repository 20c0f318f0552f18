#include "platform/Accessibility/ElementLocator.h"
#include "platform/Accessibility/FakeAccessibility.h"

#include <gtest/gtest.h>

using platform::AXElement;
using platform::FakeAccessibleNode;
using platform::FakeWindowFinder;
using platform::Rect;

namespace {

std::string textAttribute(const AXElement& element, const char* attribute) {
    auto value = element.copyAttributeValue(attribute);
    auto* text = platform::textOf(value);
    return text ? *text : "<none>";
}

// A desktop with one accessible application (pid 100) showing a window with
// a button and a text field, and a window of pid 200 that has no tree.
class ElementLocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_ = FakeAccessibleNode::make("desktop frame", "main");
        auto other = desktop_->add(FakeAccessibleNode::make("application", "other"));
        other->pid = 300;
        app_ = desktop_->add(FakeAccessibleNode::make("application", "editor"));
        app_->pid = 100;
        auto hidden = app_->add(FakeAccessibleNode::make("frame", "Preferences"));
        hidden->frame = Rect{0, 0, 50, 50};
        frame_ = app_->add(FakeAccessibleNode::make("frame", "Editor"));
        frame_->frame = Rect{0, 0, 400, 300};
        auto panel = frame_->add(FakeAccessibleNode::make("panel"));
        panel->frame = Rect{0, 0, 400, 300};
        button_ = panel->add(FakeAccessibleNode::make("push button", "Press Me"));
        button_->frame = Rect{10, 10, 100, 30};
        auto field = panel->add(FakeAccessibleNode::make("text", "Name"));
        field->frame = Rect{10, 60, 200, 30};
        field->textContent = "hello field";

        windows_ = std::make_shared<FakeWindowFinder>();
        windows_->windows.push_back({{1, 200, "Plain Window", {}, {}}, Rect{500, 0, 200, 200}});
        windows_->windows.push_back({{2, std::nullopt, "No Pid", {}, {}}, Rect{800, 0, 100, 100}});
        windows_->windows.push_back({{3, 100, "Editor", {}, {}}, Rect{0, 0, 400, 300}});
    }

    platform::ElementLocator locator() {
        return platform::ElementLocator([this] { return desktop_; }, windows_);
    }

    std::shared_ptr<FakeAccessibleNode> desktop_, app_, frame_, button_;
    std::shared_ptr<FakeWindowFinder> windows_;
};

} // namespace

TEST_F(ElementLocatorTest, FindsTheDeepestElementOfTheApplicationUnderThePoint) {
    auto found = locator().elementAt({20, 20});
    ASSERT_TRUE(found);
    EXPECT_EQ(textAttribute(*found, "AXRole"), "AXButton");
    EXPECT_EQ(textAttribute(*found, "AXTitle"), "Press Me");

    auto field = locator().elementAt({20, 70});
    ASSERT_TRUE(field);
    EXPECT_EQ(textAttribute(*field, "AXRole"), "AXTextField");
    EXPECT_EQ(textAttribute(*field, "AXValue"), "hello field");
}

TEST_F(ElementLocatorTest, PrefersTheTopLevelNamedLikeTheWindow) {
    // "Preferences" also covers (20, 20) and comes first; the window is "Editor".
    auto found = locator().elementAt({20, 20});
    ASSERT_TRUE(found);
    EXPECT_EQ(textAttribute(*found, "AXTitle"), "Press Me");
}

TEST_F(ElementLocatorTest, WindowsWithoutATreeAnswerForThemselves) {
    for (platform::Point point : {platform::Point{550, 50}, platform::Point{850, 50}}) {
        auto found = locator().elementAt(point);
        ASSERT_TRUE(found);
        EXPECT_EQ(textAttribute(*found, "AXRole"), "AXWindow");
        EXPECT_EQ(textAttribute(*found, "AXValue"), "<none>");
    }
    EXPECT_EQ(textAttribute(*locator().elementAt({550, 50}), "AXTitle"), "Plain Window");
    EXPECT_EQ(textAttribute(*locator().elementAt({850, 50}), "AXTitle"), "No Pid");
}

TEST_F(ElementLocatorTest, WhereNoApplicationWindowLiesTheDesktopAnswers) {
    // Beneath the windows: a file manager's desktop window with icons (pid
    // 400), and a desktop window whose application has no tree (pid 500).
    auto files = desktop_->add(FakeAccessibleNode::make("application", "files"));
    files->pid = 400;
    auto icons = files->add(FakeAccessibleNode::make("frame", "Desktop Icons"));
    icons->frame = Rect{0, 400, 1000, 400};
    icons->add(FakeAccessibleNode::make("icon", "Home"))->frame = Rect{20, 420, 60, 60};
    windows_->windows.push_back({{4, 400, "Desktop Icons", Rect{0, 400, 1000, 400}, Rect{0, 400, 1000, 400}, true},
                                 Rect{0, 400, 1000, 400}});
    windows_->windows.push_back({{5, 500, "desktop", Rect{1000, 0, 500, 800}, Rect{1000, 0, 500, 800}, true},
                                 Rect{1000, 0, 500, 800}});

    struct Case {
        const char* what;
        platform::Point point;
        const char* role;
        const char* title;
    };
    for (const auto& c : std::vector<Case>{
             {"the bare root", {1600, 900}, "AXDesktop", "Desktop"},
             {"a desktop window without a tree", {1200, 300}, "AXDesktop", "Desktop"},
             {"a desktop window with a tree", {40, 440}, "AXImage", "Home"},
             {"an application's window without a tree", {550, 50}, "AXWindow", "Plain Window"},
         }) {
        SCOPED_TRACE(c.what);
        auto found = locator().elementAt(c.point);
        ASSERT_TRUE(found);
        EXPECT_EQ(textAttribute(*found, "AXRole"), c.role);
        EXPECT_EQ(textAttribute(*found, "AXTitle"), c.title);
    }

    // A desktop application that stops answering leaves the desktop, not its window.
    files->hung = true;
    auto found = locator().elementAt({40, 440});
    ASSERT_TRUE(found);
    EXPECT_EQ(textAttribute(*found, "AXRole"), "AXDesktop");
}

TEST_F(ElementLocatorTest, NothingWhenTheWindowSystemCannotBeAsked) {
    windows_->reachable = false;
    EXPECT_FALSE(locator().elementAt({20, 20}));
    EXPECT_FALSE(locator().elementAt({1000, 900}));
}

TEST_F(ElementLocatorTest, AHungApplicationFallsBackToItsWindow) {
    app_->hung = true;
    auto found = locator().elementAt({20, 20});
    ASSERT_TRUE(found);
    EXPECT_EQ(textAttribute(*found, "AXRole"), "AXWindow");
    EXPECT_EQ(textAttribute(*found, "AXTitle"), "Editor");
}

TEST_F(ElementLocatorTest, AnApplicationThatStopsAnsweringMidWayFallsBackToItsWindow) {
    // The walk reaches the button; then its reads fail (its role first).
    button_->role.reset();
    auto found = locator().elementAt({20, 20});
    ASSERT_TRUE(found);
    EXPECT_EQ(textAttribute(*found, "AXRole"), "AXWindow");
    EXPECT_EQ(textAttribute(*found, "AXTitle"), "Editor");
}

TEST_F(ElementLocatorTest, ThePointBetweenChildrenAnswersTheirContainer) {
    auto found = locator().elementAt({300, 200});
    ASSERT_TRUE(found);
    EXPECT_EQ(textAttribute(*found, "AXRole"), "AXGroup");
}

namespace {

std::shared_ptr<FakeAccessibleNode> placed(std::shared_ptr<FakeAccessibleNode> parent, const char* role, const char* name,
                                           Rect frame) {
    auto node = parent->add(FakeAccessibleNode::make(role, name));
    node->frame = frame;
    return node;
}

// One application (pid 100) with a main window, a dialog over it and the
// pop-ups the toolkits show; `windows_` says what X shows on top.
class ElementPlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_ = FakeAccessibleNode::make("desktop frame", "main");
        app_ = desktop_->add(FakeAccessibleNode::make("application", "designer"));
        app_->pid = 100;
        main_ = placed(app_, "frame", "Designer", {0, 0, 600, 400});
        auto panel = placed(main_, "panel", "", {0, 0, 600, 400});
        auto bar = placed(panel, "menu bar", "", {0, 0, 600, 20});
        auto file = placed(bar, "menu", "File", {0, 0, 40, 20});
        // Its pop-up is its own X window; the items hang below the title.
        placed(file, "menu item", "Open", {0, 20, 100, 20});
        placed(file, "menu item", "Quit", {0, 40, 100, 20});
        placed(panel, "push button", "Toolbar Save", {0, 30, 100, 40});
        // A notebook: the selected page hangs below its tab, the other page
        // is hidden at a position GTK 3 gives it.
        auto tabs = placed(panel, "page tab list", "", {0, 100, 600, 300});
        auto general = placed(tabs, "page tab", "General", {10, 100, 60, 20});
        auto page = placed(general, "panel", "", {0, 120, 600, 280});
        slider_ = placed(page, "slider", "", {10, 130, 200, 30});
        slider_->value = 50;
        auto link = placed(page, "link", "Project site", {10, 200, 100, 20});
        placed(link, "static", "", {10, 200, 100, 20})->textContent = "Project site";
        placed(page, "label", "", {300, 200, 100, 20})->textContent = "Plain words";
        auto advanced = placed(tabs, "page tab", "Advanced", {80, 100, 60, 20});
        auto hiddenPage = placed(advanced, "label", "Nothing here", {-2147483648.0, -2147483648.0, 600, 280});
        hiddenPage->shown = false;
        tabs->answerAtPoint = hiddenPage;

        // A closed web list: its pop-up is hidden, its selected option
        // claims to be shown, and the list answers that option.
        auto combo = placed(page, "combo box", "Size", {400, 130, 60, 20});
        auto list = placed(combo, "menu", "", {400, 130, 60, 10});
        list->shown = false;
        combo->answerAtPoint = placed(list, "menu item", "Large", {400, 130, 60, 10});

        auto dialog = placed(app_, "dialog", "New Form", {200, 150, 200, 100});
        placed(dialog, "push button", "Create", {250, 200, 80, 30});

        windows_ = std::make_shared<FakeWindowFinder>();
    }

    void showWindow(const char* name, Rect frame, Rect outerFrame) {
        windows_->windows.insert(windows_->windows.begin(), {{1, 100, name, frame, outerFrame}, frame});
    }

    std::pair<std::string, std::string> at(platform::Point point) {
        auto found = platform::ElementLocator([this] { return desktop_; }, windows_).elementAt(point);
        if (!found) {
            return {"<nothing>", ""};
        }
        return {textAttribute(*found, "AXRole"), textAttribute(*found, "AXTitle")};
    }

    std::shared_ptr<FakeAccessibleNode> desktop_, app_, main_, slider_;
    std::shared_ptr<FakeWindowFinder> windows_;
};

using Found = std::pair<std::string, std::string>;

} // namespace

TEST_F(ElementPlacementTest, ADialogIsChosenByItsPlaceWhateverItsTitle) {
    showWindow("Designer", {0, 0, 600, 400}, {0, 0, 600, 400});
    // The window manager titles it differently from the accessible name.
    showWindow("New Form \u2014 Designer", {200, 150, 200, 100}, {195, 130, 210, 125});
    EXPECT_EQ(at({260, 210}), (Found{"AXButton", "Create"}));
}

TEST_F(ElementPlacementTest, AMenuPopUpIsSearchedBeforeTheWindowBeneath) {
    showWindow("Designer", {0, 0, 600, 400}, {0, 0, 600, 400});
    showWindow("", {0, 20, 100, 40}, {0, 20, 100, 40});
    // The toolbar button lies beneath the pop-up's "Quit".
    EXPECT_EQ(at({50, 45}), (Found{"AXMenuItem", "Quit"}));
}

TEST_F(ElementPlacementTest, PositionsCountedFromTheWindowAreMovedToIt) {
    // GTK 4 reports positions relative to each X window: the main window
    // placed by a window manager, a popover in its own window.
    showWindow("Designer", {50, 60, 600, 400}, {45, 40, 610, 425});
    EXPECT_EQ(at({70, 200}), (Found{"AXSlider", "<none>"}));

    auto popover = placed(main_, "filler", "GtkPopover", {0, 0, 90, 60});
    placed(popover, "push button", "Paste", {10, 10, 70, 20});
    showWindow("", {300, 300, 90, 60}, {300, 300, 90, 60});
    EXPECT_EQ(at({320, 315}), (Found{"AXButton", "Paste"}));
}

TEST_F(ElementPlacementTest, AGtk4WindowDrawnInsideMarginsIsCountedFromItsContent) {
    // The X window is the top-level plus 5 pixels on every side; GTK 4
    // counts from the content's corner.
    showWindow("Designer", {100, 100, 610, 410}, {100, 100, 610, 410});
    EXPECT_EQ(at({125, 245}), (Found{"AXSlider", "<none>"}));
    EXPECT_EQ(at({165, 310}), (Found{"AXLink", "Project site"}));
}

TEST_F(ElementPlacementTest, TheWalkTakesOnlyVisibleChildrenThatHoldThePoint) {
    showWindow("Designer", {0, 0, 600, 400}, {0, 0, 600, 400});
    // The notebook answers its hidden page; the shown page lies below the
    // selected tab, outside it.
    EXPECT_EQ(at({50, 140}), (Found{"AXSlider", "<none>"}));
    EXPECT_EQ(at({100, 110}), (Found{"AXRadioButton", "Advanced"}));
    EXPECT_EQ(at({420, 132}), (Found{"AXComboBox", "Size"}));
}

TEST_F(ElementPlacementTest, AnApplicationThatAnswersNothingIsWalkedByExtents) {
    std::vector<std::shared_ptr<FakeAccessibleNode>> nodes{app_};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        nodes[i]->answersAtPoint = false;
        nodes[i]->answerAtPoint = nullptr;
        nodes.insert(nodes.end(), nodes[i]->children.begin(), nodes[i]->children.end());
    }
    showWindow("Designer", {0, 0, 600, 400}, {0, 0, 600, 400});
    EXPECT_EQ(at({50, 140}), (Found{"AXSlider", "<none>"}));
    EXPECT_EQ(at({20, 50}), (Found{"AXButton", "Toolbar Save"}));
}

TEST_F(ElementPlacementTest, TheTextOfALabelNamesTheControlItLabels) {
    auto page = slider_->parent();
    auto row = placed(std::static_pointer_cast<FakeAccessibleNode>(page), "section", "", {10, 240, 400, 20});
    // A label that says what it labels (GTK, Qt).
    auto label = placed(row, "label", "Volume", {30, 240, 60, 20});
    label->labelFor = slider_;
    // A row whose label the browser left out: only its check box is there.
    auto other = placed(std::static_pointer_cast<FakeAccessibleNode>(page), "section", "", {10, 270, 400, 20});
    placed(other, "check box", "Remember me", {12, 273, 13, 13});
    showWindow("Designer", {0, 0, 600, 400}, {0, 0, 600, 400});

    EXPECT_EQ(at({50, 250}), (Found{"AXSlider", "<none>"}));
    EXPECT_EQ(at({60, 280}), (Found{"AXCheckBox", "Remember me"}));
    // Beside the label, the row is a row.
    EXPECT_EQ(at({200, 250}), (Found{"AXGroup", "<none>"}));
}

TEST_F(ElementPlacementTest, TheTextOfALinkNamesTheLink) {
    showWindow("Designer", {0, 0, 600, 400}, {0, 0, 600, 400});
    EXPECT_EQ(at({50, 210}), (Found{"AXLink", "Project site"}));
    // Text outside any control stays text.
    EXPECT_EQ(at({350, 210}), (Found{"AXStaticText", "<none>"}));
}
