/*
 * Tests the menu bar item, which shows one screen widget per navigation route and sizes itself to
 * that screen. The fixture stores the profile "Ada", makes the navigation through the shell and
 * replaces every screen factory with a fixed-height label, so a test can tell the shown screen by
 * its text. It also counts the recording view models it is asked for. The routes are set through
 * the navigation, and the root is checked right after each set. The last test uses the standard
 * screens over a fake capture to show that a recording starts while the popover stays closed.
 */
#include "Menu/MenuBarItem.h"

#include "Input/MainClickAdjuster.h"
#include "Menu/Recording/RecordingViewModel.h"
#include "Services/CaptureScreen/CaptureScreenHandler/MainCaptureResultHandler.h"
#include "Shared/NotificationName.h"
#include "support/FakeRecordingCapture.h"
#include "support/RecordingFixtures.h"
#include "support/ShellEnvironment.h"

#include "platform/Accessibility/FakeAccessibility.h"
#include "platform/Tray/Popover.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

CaptureType displayCapture(std::uint32_t displayID) {
    platform::ShareableDisplay display;
    display.displayID = displayID;
    return CaptureType::display(Display(display, {}));
}

// The fixed height of 120 is why the popover test expects a height of 120.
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
        // Keeps every model passed to a recording screen, so a test can count the screens built.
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
        // Counts each model request and returns a null model, which is enough for label screens.
        screens.recordingViewModel = [this](const CaptureType&) {
            ++modelsMade;
            return std::shared_ptr<RecordingViewModel>();
        };
    }
    // The cast holds only while the label factories above are in use.
    QString shownText(const MenuBarItem& root) { return static_cast<QLabel*>(root.currentScreen())->text(); }

    testing_support::ShellEnvironment shell;
    std::shared_ptr<MenuBarItemNavigation> navigation;
    MenuBarItem::Screens screens;
    std::vector<std::shared_ptr<RecordingViewModel>> recordingScreens;
    int modelsMade = 0;
};

} // namespace

TEST_F(MenuBarItemTest, EachRouteShowsItsScreenAtItsWidth) {
    // Settings is shown at 430 and every other route at 400, as the cases check.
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
    // Each of the five routes differs from the one before it, so there are five changes; the first
    // home screen, shown at construction, is not counted.
    EXPECT_EQ(changes, 5);
    // The same route and payload again keeps the screen.
    QWidget* before = root.currentScreen();
    navigation->route().set(MenuRoutes::home("Grace"));
    EXPECT_EQ(root.currentScreen(), before);
}

// A recording route gets one model per entry: setting it again or hiding and showing the root does
// not make another.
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
    // Coming back after settings makes a third model, because leaving the route dropped the
    // second.
    navigation->route().set(MenuRoutes::recording(displayCapture(2)));
    EXPECT_EQ(modelsMade, 3);
}

TEST_F(MenuBarItemTest, PopoverFollowsTheScreenSize) {
    platform::Popover popover;
    popover.setContentWidget(new MenuBarItem(shell.environment, 400, 430, screens));
    // The width of 400 comes from the home screen and the height of 120 from the label.
    EXPECT_EQ(popover.size(), QSize(400, 120));
    navigation->route().set(MenuRoutes::settings());
    // The popover's width catches up only once events are pumped, so the check waits for it.
    EXPECT_TRUE(testing_support::pumpUntil([&] { return popover.width() == 430; }));
    navigation->route().set(MenuRoutes::auth());
    EXPECT_TRUE(testing_support::pumpUntil([&] { return popover.width() == 400; }));
}

using testing_support::clickInWindow;
using testing_support::editorWindow;

// The popover is closed when a recording route is entered (the picker closes
// it before it reports the source; the user may close it while the settings
// load): the recording starts anyway, and clicks count from then on.
TEST_F(MenuBarItemTest, EnteringTheRecordingRouteStartsTheRecordingWithThePopoverClosed) {
    struct Case {
        const char* name;
        std::function<void()> enter;
    };
    const Case cases[] = {
        {"source chosen in the picker",
         [] { platform::NotificationCenter::defaultCenter().post(NotificationName::captureTypeSelection, editorWindow()); }},
        {"direct start", [this] { navigation->onStartRecording(editorWindow()); }},
    };
    // Installs a fake accessibility layer that finds a save button anywhere, and keeps the
    // previous one so it can be put back at the end.
    auto previousAccessibility = platform::Accessibility::install(testing_support::saveButtonEverywhere());
    // One fake screen, 200 by 100, at scale 1.
    shell.screens->setScreens({testing_support::ScopedFakeScreenCapture::screen({0, 0, 200, 100}, 1.0, 1)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the transport for each case keeps the request counts per case.
        shell.http->clear();
        // The start answer supplies the demo id that later requests use.
        shell.http->answer("/extension/start",
                           platform::FakeHttpTransport::Answer::json(201, R"({"data":{"demo":{"id":"d-1"}}})"));
        shell.http->answer("/extension/image", platform::FakeHttpTransport::Answer::json(200, "{}"));
        navigation->route().set(MenuRoutes::home("Ada"));
        auto standard = MenuBarItem::Screens::standard();
        auto capture = std::make_shared<testing_support::FakeRecordingCapture>();
        standard.recordingViewModel = testing_support::recordingModelsOver(capture);
        // The root is never shown, so the recording must start with the popover hidden.
        MenuBarItem root(shell.environment, 400, 430, standard);  // never shown
        c.enter();
        // Draining runs the queued work, which includes the start request.
        shell.dispatch.drain();
        ASSERT_TRUE(navigation->route().get().is<MenuRoutes::Recording>());
        EXPECT_FALSE(root.isVisible());
        EXPECT_EQ(shell.http->requests("/extension/start").size(), 1u);

        // Clicks in the recorded window become steps; clicks elsewhere do not.
        shell.monitor().post(clickInWindow(43));
        shell.monitor().post(clickInWindow(42));
        shell.dispatch.drain();
        EXPECT_EQ(shell.http->requests("/extension/image").size(), 1u);
        EXPECT_EQ(root.recordingViewModel()->step().get(), 1);

        // Opening the popover later shows the same recording; nothing starts again.
        root.show();
        root.hide();
        root.show();
        shell.dispatch.drain();
        EXPECT_EQ(shell.http->requests("/extension/start").size(), 1u);
        // Leaving for settings lets the next case enter the recording route again.
        navigation->route().set(MenuRoutes::settings());
        shell.dispatch.drain();
    }
    // Restores the accessibility layer saved before the loop.
    platform::Accessibility::install(previousAccessibility);
}
