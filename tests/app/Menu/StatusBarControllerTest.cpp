#include "Menu/StatusBarController.h"

#include "Menu/MenuIconView.h"
#include "Menu/NotificationName.h"
#include "Menu/SessionStatePublisher.h"
#include "support/ShellEnvironment.h"

#include "platform/Events/Event.h"
#include "platform/Tray/FakeStatusItem.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <gtest/gtest.h>

using platform::StatusItem;

namespace {

CaptureType displayCapture(std::uint32_t displayID) {
    platform::ShareableDisplay display;
    display.displayID = displayID;
    return CaptureType::display(Display(display, {}));
}

class StatusBarControllerTest : public ::testing::Test {
protected:
    StatusBarControllerTest() {
        auto* content = new QWidget;
        content->setFixedSize(400, 300);
        popover.setContentWidget(content);
    }
    ~StatusBarControllerTest() override { popover.hide(); }

    // Makes the controller once the test has set up the store.
    StatusBarController& make() {
        navigation = shell.makeNavigation();
        auto item = std::make_unique<platform::FakeStatusItem>();
        tray = item.get();
        controller = std::make_unique<StatusBarController>(popover, navigation, std::move(item));
        controller->setTerminate([this] { ++quits; });
        return *controller;
    }
    void storeShortcut(const KeyboardShorts& shortcut) {
        Settings::shared().setKeyboardShortcutControlSessionData(shortcut.encode());
    }
    void setRoute(const MenuRoutes& route) { navigation->route().set(route); }
    static void deleteLaterNow() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    std::vector<QString> titles(QMenu& menu) {
        std::vector<QString> result;
        for (QAction* action : menu.actions()) {
            result.push_back(action->text());
        }
        return result;
    }

    testing_support::ShellEnvironment shell;
    platform::Popover popover;
    std::shared_ptr<MenuBarItemNavigation> navigation;
    platform::FakeStatusItem* tray = nullptr;
    std::unique_ptr<StatusBarController> controller;
    int quits = 0;
};

const KeyboardShorts ctrlShift8 =
    KeyboardShorts::action("8", platform::EventModifiers::command | platform::EventModifiers::shift);

} // namespace

TEST_F(StatusBarControllerTest, LeftClickTogglesThePopoverRightClickOpensTheMenuOnly) {
    shell.storeProfile("Ada");
    make();
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(controller->iconView().iconState(), MenuIconState::idle());

    tray->click(StatusItem::Click::primary);
    EXPECT_TRUE(popover.isShown());
    tray->click(StatusItem::Click::primary);
    EXPECT_FALSE(popover.isShown());

    // A right click never toggles, whatever the popover's state.
    for (bool shownBefore : {false, true}) {
        if (shownBefore) {
            controller->showPopover();
        }
        tray->click(StatusItem::Click::context);
        QMenu* menu = controller->shownContextMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_GE(menu->minimumWidth(), StatusBarController::contextMenuMinimumWidth);
        EXPECT_EQ(popover.isShown(), shownBefore);
        menu->hide();
        deleteLaterNow();
        EXPECT_EQ(controller->shownContextMenu(), nullptr) << "the menu is gone once it closed";
        controller->closePopover();
    }
    // After the menu, a left click opens the popover again.
    tray->click(StatusItem::Click::primary);
    EXPECT_TRUE(popover.isShown());
}

TEST_F(StatusBarControllerTest, PopoverSitsUnderTheIconOrAtThePointerAndStaysOnScreen) {
    const QRect area(0, 0, 1920, 1080);
    const QSize size(400, 300);
    struct Case {
        QRect anchor;
        QPoint pointer;
        QPoint expected;
    };
    const Case cases[] = {
        {{1000, 0, 24, 24}, {}, {811, 28}},           // centred under the icon
        {{1890, 0, 24, 24}, {}, {1520, 28}},          // kept inside the right edge
        {{1000, 1056, 24, 24}, {}, {811, 752}},       // a bottom panel: above the icon
        {{}, {50, 5}, {0, 10}},                       // no geometry: at the pointer
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::Popover::placement(c.anchor, size, area, c.pointer), c.expected) << c.anchor.x();
    }
}

TEST_F(StatusBarControllerTest, IconFollowsTheChannelAndIsRebuiltForEveryState) {
    make();
    int builds = controller->iconBuilds();
    SessionStatePublisher::shared().send(MenuIconState::recording(3));
    SessionStatePublisher::shared().send(MenuIconState::recording(3));
    shell.dispatch.main().runUntilIdle();
    EXPECT_EQ(controller->iconBuilds(), builds + 2);
    EXPECT_EQ(controller->iconView().iconState(), MenuIconState::recording(3));
    EXPECT_TRUE(controller->iconView().isAnimating());
    EXPECT_FALSE(tray->icon().isNull());
}

TEST_F(StatusBarControllerTest, NotificationsCloseRouteAndResize) {
    auto& center = platform::NotificationCenter::defaultCenter();
    shell.storeProfile("Ada");
    make();

    // "menu.content.hide" closes the popover.
    controller->showPopover();
    center.post(NotificationName::menuContentHide);
    EXPECT_FALSE(popover.isShown());

    // "stop.shortcut": the icon goes idle, nothing else moves.
    controller->updateIcon(MenuIconState::recording(4));
    setRoute(MenuRoutes::recording(displayCapture(1)));
    controller->showPopover();
    center.post(NotificationName::stopShortcut);
    EXPECT_EQ(controller->iconView().iconState(), MenuIconState::idle());
    EXPECT_TRUE(popover.isShown());
    EXPECT_TRUE(navigation->route().get().is<MenuRoutes::Recording>());

    // "screenshot.uploading": the route at once, the popover a second later
    // (also when the user closed it in between).
    controller->closePopover();
    center.post(NotificationName::screenshotUploading);
    shell.dispatch.main().runUntilIdle();
    EXPECT_TRUE(navigation->route().get().is<MenuRoutes::UploadingScreenshot>());
    EXPECT_FALSE(popover.isShown());
    shell.dispatch.main().advance(std::chrono::milliseconds(999));
    EXPECT_FALSE(popover.isShown());
    shell.dispatch.main().advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(popover.isShown());

    // "edit.toggle": one point per toggle, accumulating; no flag, no change.
    int base = popover.targetHeight();
    for (std::any flag : {std::any(true), std::any(true), std::any(false), std::any(), std::any(std::string("x"))}) {
        center.post(NotificationName::editToggle, flag);
    }
    EXPECT_EQ(popover.targetHeight(), base + 1);

    // "screenshot.done": closes, then home for the stored profile's name.
    center.post(NotificationName::screenshotDone);
    shell.dispatch.main().runUntilIdle();
    EXPECT_FALSE(popover.isShown());
    ASSERT_TRUE(navigation->route().get().is<MenuRoutes::Home>());
    EXPECT_EQ(navigation->route().get().as<MenuRoutes::Home>()->name, "Ada");
    EXPECT_TRUE(shell.reporter.reporter().reports().empty());
}

TEST_F(StatusBarControllerTest, ScreenshotDoneWithoutProfileReportsAndKeepsTheRoute) {
    make();
    setRoute(MenuRoutes::uploadingScreenshot());
    controller->showPopover();
    platform::NotificationCenter::defaultCenter().post(NotificationName::screenshotDone);
    shell.dispatch.main().runUntilIdle();
    EXPECT_FALSE(popover.isShown());
    EXPECT_TRUE(navigation->route().get().is<MenuRoutes::UploadingScreenshot>());
    int ours = 0;
    for (const auto& report : shell.reporter.reporter().reports()) {
        ours += report.extras["file"] == "Menu/StatusBarController" ? 1 : 0;
    }
    EXPECT_EQ(ours, 1);
}

TEST_F(StatusBarControllerTest, ContextMenuRowsFollowProfileShortcutAndRoute) {
    // The test's bundle has no string table: titles read as their keys.
    const QString start = "context.session.start\tCtrl+Shift+8";
    const QString stop = "context.session.stop\tCtrl+Shift+8";
    const QString settings = "context.settings";
    const QString logout = "context.logout";
    const QString quit = "context.quit";
    struct Case {
        const char* name;
        bool signedIn;
        std::optional<KeyboardShorts> shortcut;
        std::optional<MenuRoutes> route;
        std::vector<QString> withQuit;
    };
    const std::vector<Case> cases = {
        {"signed out", false, ctrlShift8, std::nullopt, {quit}},
        {"no shortcut", true, std::nullopt, std::nullopt, {settings, logout, quit}},
        {"home", true, ctrlShift8, MenuRoutes::home("Ada"), {start, settings, logout, quit}},
        {"settings", true, ctrlShift8, MenuRoutes::settings(), {start, settings, logout, quit}},
        {"recording", true, ctrlShift8, MenuRoutes::recording(displayCapture(1)),
         {stop, settings, logout, quit}},
        {"uploading", true, ctrlShift8, MenuRoutes::uploadingScreenshot(),
         {"\tCtrl+Shift+8", settings, logout, quit}},
        {"not set", true, KeyboardShorts::notSet(), MenuRoutes::home("Ada"),
         {"context.session.start", settings, logout, quit}},
    };
    make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell.defaults.defaults().remove("user.Profile");
        if (c.signedIn) {
            shell.storeProfile("Ada");
        }
        Settings::shared().setKeyboardShortcutControlSessionData(
            c.shortcut ? std::optional(c.shortcut->encode()) : std::nullopt);
        if (c.route) {
            setRoute(*c.route);
        }
        auto menu = controller->contextMenu(true);
        EXPECT_EQ(titles(*menu), c.withQuit);
        auto dock = controller->contextMenu(false);
        auto withoutQuit = c.withQuit;
        withoutQuit.pop_back();
        EXPECT_EQ(titles(*dock), withoutQuit);
        // The desktop entry's actions find a row by its key, whatever shortcut its text shows.
        for (QAction* row : dock->actions()) {
            EXPECT_EQ(row->objectName(), row->text().section('\t', 0, 0));
        }
        if (c.shortcut && c.signedIn) {
            auto flags = menu->actions().front()->data().toULongLong();
            EXPECT_EQ(flags, c.shortcut->isNotSet() ? 0u : platform::ModifierFlags::command | platform::ModifierFlags::shift);
        }
    }
}

TEST_F(StatusBarControllerTest, ContextMenuActions) {
    shell.storeProfile("Ada");
    storeShortcut(ctrlShift8);
    make();
    int stops = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::stopContextMenu, [&](const platform::Notification&) { ++stops; });

    // Start row on the settings screen: home again, popover open.
    setRoute(MenuRoutes::settings());
    controller->contextMenu(true)->actions().at(0)->trigger();
    EXPECT_TRUE(navigation->route().get().is<MenuRoutes::Home>());
    EXPECT_TRUE(popover.isShown());
    controller->closePopover();

    // Stop row: posts the stop, shows the popover, icon idle at once.
    controller->updateIcon(MenuIconState::recording(2));
    setRoute(MenuRoutes::recording(displayCapture(1)));
    controller->contextMenu(true)->actions().at(0)->trigger();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(popover.isShown());
    EXPECT_EQ(controller->iconView().iconState(), MenuIconState::idle());
    controller->closePopover();

    // The uploading screen's empty row does nothing.
    setRoute(MenuRoutes::uploadingScreenshot());
    controller->contextMenu(true)->actions().at(0)->trigger();
    shell.dispatch.main().runUntilIdle();
    EXPECT_TRUE(navigation->route().get().is<MenuRoutes::UploadingScreenshot>());
    EXPECT_FALSE(popover.isShown());

    // Settings, then logout (profile gone, login screen, icon untouched), then quit.
    controller->updateIcon(MenuIconState::recording(5));
    controller->contextMenu(true)->actions().at(1)->trigger();
    shell.dispatch.main().runUntilIdle();
    EXPECT_TRUE(navigation->route().get().is<MenuRoutes::Settings>());
    controller->contextMenu(true)->actions().at(2)->trigger();
    shell.dispatch.main().runUntilIdle();
    EXPECT_FALSE(shell.defaults.defaults().data("user.Profile").has_value());
    EXPECT_TRUE(navigation->route().get().is<MenuRoutes::Auth>());
    EXPECT_EQ(controller->iconView().iconState(), MenuIconState::recording(5));
    EXPECT_EQ(stops, 1);
    auto menu = controller->contextMenu(true);
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions().at(0)->trigger();
    EXPECT_EQ(quits, 1);
}

TEST_F(StatusBarControllerTest, ClickIntoAnotherApplicationClosesThePopover) {
    make();
    controller->showPopover();
    shell.monitor().post(platform::FakeEventMonitor::mouseDown({10, 10}));
    EXPECT_FALSE(popover.isShown());
}
