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
        windows_->windows.push_back({{1, 200, "Plain Window"}, Rect{500, 0, 200, 200}});
        windows_->windows.push_back({{2, std::nullopt, "No Pid"}, Rect{800, 0, 100, 100}});
        windows_->windows.push_back({{3, 100, "Editor"}, Rect{0, 0, 400, 300}});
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

TEST_F(ElementLocatorTest, NothingOverTheBareDesktop) { EXPECT_FALSE(locator().elementAt({1000, 900})); }

TEST_F(ElementLocatorTest, AHungApplicationFallsBackToItsWindow) {
    app_->hung = true;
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
