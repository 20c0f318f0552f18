#include "Menu/MenuBarItem.h"

#include "support/ShellEnvironment.h"

#include "platform/Tray/Popover.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

CaptureType displayCapture(std::uint32_t displayID) {
    platform::ShareableDisplay display;
    display.displayID = displayID;
    return CaptureType::display(Display(display, {}));
}

QWidget* labelled(const QString& text) {
    auto* label = new QLabel(text);
    label->setFixedHeight(120);
    return label;
}

class MenuBarItemTest : public ::testing::Test {
protected:
    MenuBarItemTest() {
        shell.storeProfile("Ada");
        navigation = shell.makeNavigation();
        screens.home = [](const ScreenEnvironment&, const std::string& name) {
            return labelled("home " + QString::fromStdString(name));
        };
        screens.recording = [this](const ScreenEnvironment&, std::shared_ptr<RecordingViewModel> model) {
            recordingScreens.push_back(model);
            return labelled("recording");
        };
        screens.screenshot = [](const ScreenEnvironment&, double delay, const std::string& user) {
            return labelled(QString("screenshot %1 %2").arg(delay).arg(QString::fromStdString(user)));
        };
        screens.auth = [](const ScreenEnvironment&) { return labelled("auth"); };
        screens.settings = [](const ScreenEnvironment&) { return labelled("settings"); };
        screens.uploadingScreenshot = [](const ScreenEnvironment&) { return labelled("uploading"); };
        screens.recordingViewModel = [this](const CaptureType&) {
            ++modelsMade;
            return std::shared_ptr<RecordingViewModel>();
        };
    }
    QString shownText(const MenuBarItem& root) { return static_cast<QLabel*>(root.currentScreen())->text(); }

    testing_support::ShellEnvironment shell;
    std::shared_ptr<MenuBarItemNavigation> navigation;
    MenuBarItem::Screens screens;
    std::vector<std::shared_ptr<RecordingViewModel>> recordingScreens;
    int modelsMade = 0;
};

} // namespace

TEST_F(MenuBarItemTest, EachRouteShowsItsScreenAtItsWidth) {
    MenuBarItem root(shell.environment, 400, 430, screens);
    int changes = 0;
    QObject::connect(&root, &MenuBarItem::screenChanged, [&] { ++changes; });
    EXPECT_EQ(shownText(root), "home Ada");
    struct Case {
        MenuRoutes route;
        QString text;
        int width;
    };
    const Case cases[] = {
        {MenuRoutes::settings(), "settings", 430},
        {MenuRoutes::auth(), "auth", 400},
        {MenuRoutes::screenshot(3, "Ada"), "screenshot 3 Ada", 400},
        {MenuRoutes::uploadingScreenshot(), "uploading", 400},
        {MenuRoutes::home("Grace"), "home Grace", 400},
    };
    for (const auto& c : cases) {
        navigation->route().set(c.route);
        EXPECT_EQ(shownText(root), c.text);
        EXPECT_EQ(root.currentScreen()->width(), c.width) << c.text.toStdString();
        EXPECT_EQ(root.width(), c.width);
    }
    EXPECT_EQ(changes, 5);
    // The same route and payload again keeps the screen.
    QWidget* before = root.currentScreen();
    navigation->route().set(MenuRoutes::home("Grace"));
    EXPECT_EQ(root.currentScreen(), before);
}

TEST_F(MenuBarItemTest, OneRecordingModelPerRecordingRoute) {
    MenuBarItem root(shell.environment, 400, 430, screens);
    navigation->route().set(MenuRoutes::recording(displayCapture(1)));
    navigation->route().set(MenuRoutes::recording(displayCapture(1)));
    root.hide();
    root.show();
    EXPECT_EQ(modelsMade, 1);
    EXPECT_EQ(recordingScreens.size(), 1u);

    // Another source is another recording; leaving the route drops the model.
    navigation->route().set(MenuRoutes::recording(displayCapture(2)));
    EXPECT_EQ(modelsMade, 2);
    navigation->route().set(MenuRoutes::settings());
    navigation->route().set(MenuRoutes::recording(displayCapture(2)));
    EXPECT_EQ(modelsMade, 3);
}

TEST_F(MenuBarItemTest, PopoverFollowsTheScreenSize) {
    platform::Popover popover;
    popover.setContentWidget(new MenuBarItem(shell.environment, 400, 430, screens));
    EXPECT_EQ(popover.size(), QSize(400, 120));
    navigation->route().set(MenuRoutes::settings());
    EXPECT_TRUE(testing_support::pumpUntil([&] { return popover.width() == 430; }));
    navigation->route().set(MenuRoutes::auth());
    EXPECT_TRUE(testing_support::pumpUntil([&] { return popover.width() == 400; }));
}
