#include "Menu/StatusBarController.h"

#include "Menu/MenuIconView.h"
#include "Shared/NotificationName.h"
#include "Shared/SessionStatePublisher.h"
#include "support/ShellEnvironment.h"
#include "support/WidgetInput.h"

#include "platform/Clock/FakeClock.h"
#include "platform/Events/Event.h"
#include "platform/Tray/FakeStatusItem.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

#include <chrono>
#include <functional>

#include <QCursor>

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

    // Makes the controller once the test has set up the store; over a tray
    // host that shows the menu itself when `hostShowsMenu`.
    StatusBarController& make(bool hostShowsMenu = false) {
        navigation = shell.makeNavigation();
        auto item = std::make_unique<platform::FakeStatusItem>();
        item->setShowsHostMenu(hostShowsMenu);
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

    // The menu's row with the key (a row of the menu now, not one on its way out).
    QAction* rowOf(QMenu& menu, const char* key) {
        for (QAction* action : menu.actions()) {
            if (action->objectName() == key) {
                return action;
            }
        }
        ADD_FAILURE() << "no row " << key;
        return &missingRow_;
    }
    std::vector<QString> titles(QMenu& menu) {
        std::vector<QString> result;
        for (QAction* action : menu.actions()) {
            result.push_back(action->text());
        }
        return result;
    }

    testing_support::ShellEnvironment shell;
    platform::FakeClock clock;
    platform::Popover popover{nullptr, clock};
    std::shared_ptr<MenuBarItemNavigation> navigation;
    platform::FakeStatusItem* tray = nullptr;
    std::unique_ptr<StatusBarController> controller;
    int quits = 0;
    QAction missingRow_;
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

    // A right click opens the menu and leaves the popover closed, whatever
    // its state, also when the popover holds the keyboard focus.
    struct Case {
        const char* name;
        bool shown;
        bool focused;
    };
    for (const auto& c : {Case{"popover closed", false, false}, Case{"popover open", true, false},
                          Case{"popover open with the focus", true, true}}) {
        SCOPED_TRACE(c.name);
        if (c.shown) {
            controller->showPopover();
        }
        if (c.focused) {
            popover.activateWindow();
            ASSERT_TRUE(testing_support::pumpUntil([&] { return popover.windowHandle()->isActive(); }));
        }
        ASSERT_EQ(popover.isShown(), c.shown);
        tray->click(StatusItem::Click::context);
        EXPECT_FALSE(popover.isShown());
        if (c.focused) {
            // This platform never says the focus left the hidden popover:
            // the menu waits until it is time to stop waiting for that.
            QCoreApplication::processEvents();
            EXPECT_EQ(controller->shownContextMenu(), nullptr) << "opened while the popover held the focus";
            shell.dispatch.main().advance(platform::Popover::focusLossWait);
        }
        ASSERT_NE(controller->shownContextMenu(), nullptr);
        QMenu* menu = controller->shownContextMenu();
        EXPECT_GE(menu->minimumWidth(), StatusBarController::contextMenuMinimumWidth);
        menu->hide();
        deleteLaterNow();
        EXPECT_EQ(controller->shownContextMenu(), nullptr) << "the menu is gone once it closed";
        // The focus the menu had goes back before the next case.
        QCoreApplication::processEvents();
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

    // A screen whose work area leaves out a 27-pixel panel, at the top or at
    // the bottom. Without icon geometry (a StatusNotifierItem host) the
    // pointer on the panel stands in for the icon, and the popover stays in
    // the work area beside the panel; an icon the host placed may use the
    // whole screen beside it, as before.
    const QRect screen(0, 0, 1920, 1080);
    const QRect belowTopPanel(0, 27, 1920, 1053);
    const QRect aboveBottomPanel(0, 0, 1920, 1053);
    struct PanelCase {
        const char* name;
        QRect anchor;
        QPoint pointer;
        QRect area;
        QPoint expected;
    };
    const PanelCase panelCases[] = {
        {"top panel, pointer", {}, {13, 13}, belowTopPanel, {0, 31}},
        {"top panel, pointer mid-screen", {}, {960, 26}, belowTopPanel, {760, 31}},
        {"bottom panel, pointer", {}, {1900, 1066}, aboveBottomPanel, {1520, 749}},
        {"pointer inside the work area", {}, {500, 500}, belowTopPanel, {300, 505}},
        {"top panel, icon geometry", {1000, 2, 24, 24}, {}, belowTopPanel, {811, 30}},
        {"bottom panel, icon geometry", {1000, 1055, 24, 24}, {}, aboveBottomPanel, {811, 751}},
    };
    for (const auto& c : panelCases) {
        SCOPED_TRACE(c.name);
        QPoint at = platform::Popover::placement(c.anchor, size, c.area, c.pointer, screen);
        EXPECT_EQ(at, c.expected);
        if (c.anchor.isEmpty()) {
            EXPECT_TRUE(c.area.contains(QRect(at, size))) << "inside the work area, off the panel";
        }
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
    navigation->onRecordingEnded("Ada");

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

TEST_F(StatusBarControllerTest, TheUploadingScreenOpensThePopoverOnlyWhileItsScreenshotIsOnItsWay) {
    auto& center = platform::NotificationCenter::defaultCenter();
    shell.storeProfile("Ada");
    make();
    struct Case {
        const char* name;
        // What happens half a second after the capture began, if anything.
        std::function<void()> meanwhile;
        bool popoverOpens;
        const char* route;
    };
    const Case cases[] = {
        {"still uploading", {}, true, "uploadingScreenshot"},
        {"uploaded (its page opened)",
         [&] { center.post(NotificationName::screenshotDone, navigation->currentScreenshot()); }, false, "home"},
        {"not uploaded: home says so",
         [&] { navigation->onScreenshotNotUploaded(navigation->currentScreenshot(), "Ada"); }, true, "home"},
        {"not uploaded, no profile to upload for",
         [&] { navigation->onScreenshotNotUploaded(navigation->currentScreenshot(), std::nullopt); }, true, "auth"},
        {"left for the settings", [&] { navigation->onSettings(); }, false, "sessions"},
        {"an earlier screenshot's upload ended",
         [&] { center.post(NotificationName::screenshotDone, navigation->currentScreenshot() - 1); }, true,
         "uploadingScreenshot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        navigation->onTakeScreenshot(0, "Ada");
        shell.dispatch.main().runUntilIdle();
        center.post(NotificationName::screenshotUploading);
        shell.dispatch.main().advance(std::chrono::milliseconds(500));
        if (c.meanwhile) {
            c.meanwhile();
        }
        shell.dispatch.main().advance(std::chrono::milliseconds(500));
        shell.dispatch.main().runUntilIdle();
        EXPECT_EQ(popover.isShown(), c.popoverOpens);
        EXPECT_EQ(navigation->route().get().id(), c.route);
        controller->closePopover();
    }
}

TEST_F(StatusBarControllerTest, WithoutTheIconsPlaceThePopoverTheAppShowsOpensWhereTheIconWasClicked) {
    make(true);
    tray->setGeometry(QRect());
    QCursor::setPos(700, 500);
    const QPoint icon(300, 12);
    auto below = [&](QPoint place) {
        const QRect at = popover.geometry();
        return at.left() <= place.x() && place.x() <= at.right() && at.top() > place.y() && at.top() < place.y() + 20;
    };
    // Before any click the pointer stands in for the icon.
    controller->showPopover();
    EXPECT_FALSE(below(icon));
    controller->closePopover();
    tray->setLastClickPlace(icon);
    controller->showPopover();
    EXPECT_TRUE(below(icon)) << popover.geometry().x() << "," << popover.geometry().y();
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
        // Nothing to start from there: the row keeps its text, greyed.
        {"uploading", true, ctrlShift8, MenuRoutes::uploadingScreenshot(), {start, settings, logout, quit}},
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
        // Greyed: the start row where nothing starts, and whatever would
        // leave a running recording.
        const bool recording = c.route && c.route->is<MenuRoutes::Recording>();
        for (QAction* row : menu->actions()) {
            EXPECT_FALSE(row->text().section('\t', 0, 0).isEmpty()) << "every row has its text";
            const bool leavesRecording =
                row->objectName() == "context.settings" || row->objectName() == "context.logout";
            EXPECT_EQ(row->isEnabled(), !(c.route && c.route->is<MenuRoutes::UploadingScreenshot>() &&
                                          row->objectName() == "context.session.start") &&
                                            !(recording && leavesRecording))
                << row->objectName().toStdString();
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
    shell.dispatch.main().runUntilIdle();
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

    // The uploading screen's greyed row does nothing.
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

// The popover never holds the pointer; what the user does outside it closes
// it. A press on the tray icon is one of those: the icon then reports the
// same click (after the press; on a panel's icon after the release), which
// must not open the popover again. A later click does.
TEST_F(StatusBarControllerTest, WhatClosesThePopoverAndTheIconClickThatDidIt) {
    shell.storeProfile("Ada");
    make();
    QWidget otherWindow;
    otherWindow.setGeometry(100, 500, 200, 100);
    otherWindow.show();
    auto pressIn = [](QWidget& window, Qt::MouseButton button) {
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, window.mapToGlobal(at), button, button, {});
        QCoreApplication::sendEvent(window.windowHandle(), &press);
        // The popover closes once the press has been handled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    };
    struct Case {
        const char* what;
        std::function<void()> close;
    };
    const std::vector<Case> cases = {
        {"a click into another application",
         [&] { shell.monitor().post(platform::FakeEventMonitor::mouseDown({10, 10})); }},
        {"a right click into another application",
         [&] {
             shell.monitor().post(
                 platform::FakeEventMonitor::mouseDown({10, 10}, platform::EventType::rightMouseDown));
         }},
        {"a press in another window of ours (the tray icon's)", [&] { pressIn(otherWindow, Qt::LeftButton); }},
        {"the focus going to another window",
         [&] {
             popover.activateWindow();
             ASSERT_TRUE(testing_support::pumpUntil([&] { return popover.windowHandle()->isActive(); }));
             otherWindow.activateWindow();
             ASSERT_TRUE(testing_support::pumpUntil([&] { return !popover.isShown(); }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        controller->showPopover();
        ASSERT_TRUE(popover.isShown());
        clock.advance(std::chrono::seconds(1));
        c.close();
        EXPECT_FALSE(popover.isShown());
        tray->click(StatusItem::Click::primary);
        EXPECT_FALSE(popover.isShown()) << "the closing click opened it again";
        tray->click(StatusItem::Click::primary);
        EXPECT_TRUE(popover.isShown()) << "the next click";

        // A click on the icon seconds later is a click of its own.
        clock.advance(std::chrono::seconds(1));
        c.close();
        ASSERT_FALSE(popover.isShown());
        clock.advance(std::chrono::seconds(5));
        tray->click(StatusItem::Click::primary);
        EXPECT_TRUE(popover.isShown()) << "a later click";
        controller->closePopover();
    }
    // A right press on our icon closes the popover, and the icon's report of
    // it opens the menu.
    controller->showPopover();
    pressIn(otherWindow, Qt::RightButton);
    tray->click(StatusItem::Click::context);
    EXPECT_FALSE(popover.isShown());
    ASSERT_NE(controller->shownContextMenu(), nullptr);
    controller->shownContextMenu()->hide();
    deleteLaterNow();
}

// The popover keeps the keyboard for its own fields; Escape closes it.
TEST_F(StatusBarControllerTest, PopoverTakesItsKeysAndClosesOnEscape) {
    make();
    auto* field = new QLineEdit;
    field->setFixedWidth(400);
    popover.setContentWidget(field);
    EXPECT_EQ(popover.windowType(), Qt::Tool) << "a popup would hold the pointer";
    controller->showPopover();
    field->setFocus();
    testing_support::typeText(field, "ab");
    testing_support::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(field->text(), "ab");
    EXPECT_TRUE(popover.isShown());
    testing_support::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(popover.isShown());
    // Escape is no click: the next click on the icon opens the popover.
    tray->click(StatusItem::Click::primary);
    EXPECT_TRUE(popover.isShown());
}

TEST_F(StatusBarControllerTest, HostThatShowsMenusGetsOneMenuFollowingTheState) {
    shell.storeProfile("Ada");
    storeShortcut(ctrlShift8);
    // The tray icon's menu: the host shows it and reports no right click.
    make(true);
    controller->setEntryBeforeQuit([](QObject* parent) {
        auto* entry = new QAction("Check for Updates…", parent);
        entry->setObjectName("check.updates");
        return entry;
    });
    QMenu* menu = controller->hostMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(tray->hostMenu(), menu);

    auto keys = [&] {
        std::vector<QString> result;
        for (QAction* action : menu->actions()) {
            result.push_back(action->objectName());
        }
        return result;
    };
    // Refilled before it shows; the key goes in the row's shortcut.
    emit menu->aboutToShow();
    EXPECT_EQ(keys(), (std::vector<QString>{"context.session.start", "context.settings", "context.logout",
                                            "check.updates", "context.quit"}));
    EXPECT_EQ(menu->actions().front()->text(), "context.session.start");
    EXPECT_EQ(menu->actions().front()->shortcut(), QKeySequence("Ctrl+Shift+8"));

    // It follows the route without being asked: not every host asks first.
    setRoute(MenuRoutes::recording(displayCapture(1)));
    shell.dispatch.main().runUntilIdle();
    QCoreApplication::processEvents();
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().front()->objectName(), "context.session.stop");

    // Settings and sign-out wait for the recording's end.
    auto row = [&](const char* key) { return rowOf(*menu, key); };
    EXPECT_FALSE(row("context.settings")->isEnabled());
    EXPECT_FALSE(row("context.logout")->isEnabled());
    navigation->onRecordingEnded("Ada");
    QCoreApplication::processEvents();
    EXPECT_TRUE(row("context.settings")->isEnabled());
    EXPECT_TRUE(row("context.logout")->isEnabled());

    // A row runs its action, and the rows it leaves behind are still current.
    int stops = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::stopContextMenu, [&](const platform::Notification&) { ++stops; });
    row("context.logout")->trigger();
    shell.dispatch.main().runUntilIdle();
    QCoreApplication::processEvents();
    deleteLaterNow();
    EXPECT_TRUE(navigation->route().get().is<MenuRoutes::Auth>());
    EXPECT_EQ(keys(), (std::vector<QString>{"check.updates", "context.quit"}));
    menu->actions().back()->trigger();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(stops, 0);

    // The app never opens a menu of its own there.
    EXPECT_EQ(controller->shownContextMenu(), nullptr);
}

TEST_F(StatusBarControllerTest, ToolTipNamesTheAppAndWhatItDoes) {
    // The app sets it at start (the name the desktop shows).
    const QVariant previous = QCoreApplication::instance()->property("applicationDisplayName");
    QCoreApplication::instance()->setProperty("applicationDisplayName", "Quorvane");
    make();
    EXPECT_EQ(tray->toolTip(), "Quorvane");
    struct Case {
        MenuIconState state;
        QString expected;
    };
    // The test's bundle has no string table: the texts read as their keys.
    for (const auto& c : {Case{MenuIconState::idle(), "Quorvane"},
                          Case{MenuIconState::loadingSession(0), "Quorvane — tray.tooltip.preparing"},
                          Case{MenuIconState::recording(1), "Quorvane — tray.tooltip.recording.one"},
                          Case{MenuIconState::pause(4), "Quorvane — tray.tooltip.paused"}}) {
        controller->updateIcon(c.state);
        EXPECT_EQ(tray->toolTip(), c.expected);
    }
    QCoreApplication::instance()->setProperty("applicationDisplayName", previous);
}

TEST_F(StatusBarControllerTest, ClickIntoAnotherApplicationClosesThePopover) {
    make();
    controller->showPopover();
    clock.advance(std::chrono::seconds(1));
    shell.monitor().post(platform::FakeEventMonitor::mouseDown({10, 10}));
    EXPECT_FALSE(popover.isShown());

    // A panel may report the click on its icon before the press itself is
    // seen as one into another application: that press leaves the popover
    // it opened; the next one closes it.
    clock.advance(std::chrono::seconds(1));
    tray->click(StatusItem::Click::primary);
    shell.monitor().post(platform::FakeEventMonitor::mouseDown({10, 10}));
    EXPECT_TRUE(popover.isShown()) << "the press that opened it closed it";
    shell.monitor().post(platform::FakeEventMonitor::mouseDown({10, 10}));
    EXPECT_FALSE(popover.isShown());
}

// A press on a panel beside our icon is handed on only once it is plain the
// panel did not call us about it, about 0.6 s after its release. A click on
// the icon 0.3 s after it opens the popover meanwhile: the press, made before
// the popover showed, leaves it open when it comes. A press made after the
// popover showed still closes it, however late it comes.
TEST_F(StatusBarControllerTest, ThePopoverOpenedRightAfterAPanelClickStaysOpenWhenThatClickComes) {
    make();
    auto pressAt = [&](platform::Point at) {
        auto press = platform::FakeEventMonitor::mouseDown(at);
        press.timestamp = clock.now();
        return press;
    };
    const auto panelPress = pressAt({900, 1070});
    clock.advance(std::chrono::milliseconds(300));
    tray->click(StatusItem::Click::primary);
    ASSERT_TRUE(popover.isShown());
    clock.advance(std::chrono::milliseconds(700));
    shell.monitor().post(panelPress);
    EXPECT_TRUE(popover.isShown()) << "the panel click made before it opened closed it";

    const auto laterPress = pressAt({900, 1070});
    clock.advance(std::chrono::milliseconds(700));
    shell.monitor().post(laterPress);
    EXPECT_FALSE(popover.isShown()) << "a panel click made while it showed";
}

// The host reads the rows over D-Bus and chooses one by the identity it read:
// while the rows look the same they stay the same rows, whatever the icon
// does (a frame of its animation, a step, a pause), and whenever the host
// asks before showing them. Only a real change of a row replaces them.
TEST_F(StatusBarControllerTest, HostMenuKeepsItsRowsWhileTheyLookTheSame) {
    shell.storeProfile("Ada");
    storeShortcut(ctrlShift8);
    make(true);
    QMenu* menu = controller->hostMenu();
    ASSERT_NE(menu, nullptr);
    auto settle = [&] {
        shell.dispatch.main().runUntilIdle();
        QCoreApplication::processEvents();
        deleteLaterNow();
    };
    auto rows = [&] {
        std::vector<QAction*> result;
        for (QAction* action : menu->actions()) {
            result.push_back(action);
        }
        return result;
    };
    setRoute(MenuRoutes::recording(displayCapture(1)));
    settle();
    const auto whileRecording = rows();
    ASSERT_EQ(whileRecording.front()->objectName(), "context.session.stop");

    const int iconChanges = tray->iconChanges();
    for (const auto& state : {MenuIconState::loadingSession(0), MenuIconState::recording(1),
                              MenuIconState::recording(2), MenuIconState::pause(2), MenuIconState::recording(2)}) {
        SessionStatePublisher::shared().send(state);
        settle();
        emit menu->aboutToShow();
        settle();
    }
    controller->showPopover();
    controller->closePopover();
    settle();
    EXPECT_GT(tray->iconChanges(), iconChanges);
    EXPECT_EQ(rows(), whileRecording) << "the same rows, not look-alikes";

    // The recording's end changes rows: they are replaced, and enabled.
    navigation->onRecordingEnded("Ada");
    settle();
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().front()->objectName(), "context.session.start");
    EXPECT_TRUE(rowOf(*menu, "context.logout")->isEnabled());
}

// A settings or sign-out row from a menu drawn before the recording began
// (a host may still show an old one) is refused: the recording's panel
// shows, the profile stays, and the rows are greyed in every menu now.
TEST_F(StatusBarControllerTest, RowsDrawnBeforeARecordingCannotLeaveIt) {
    shell.storeProfile("Ada");
    storeShortcut(ctrlShift8);
    make();
    auto before = controller->contextMenu(true);
    setRoute(MenuRoutes::recording(displayCapture(1)));
    // The start row of a menu drawn on the home screen goes home only through
    // the navigation, which keeps the recording.
    rowOf(*before, "context.session.start")->trigger();
    shell.dispatch.main().runUntilIdle();
    EXPECT_TRUE(navigation->route().get().is<MenuRoutes::Recording>());
    controller->closePopover();
    for (const char* key : {"context.settings", "context.logout"}) {
        SCOPED_TRACE(key);
        QAction* stale = rowOf(*before, key);
        ASSERT_NE(stale, nullptr);
        stale->trigger();
        shell.dispatch.main().runUntilIdle();
        EXPECT_TRUE(navigation->route().get().is<MenuRoutes::Recording>());
        EXPECT_TRUE(popover.isShown());
        controller->closePopover();
        EXPECT_FALSE(rowOf(*controller->contextMenu(true), key)->isEnabled());
        EXPECT_FALSE(rowOf(*controller->contextMenu(false), key)->isEnabled());
    }
    EXPECT_TRUE(shell.defaults.defaults().data("user.Profile").has_value());
}

// A tray host that reports the click over D-Bus can be heard before the
// press on its panel reaches the input monitors; the popover that click
// opens stays open once the press is read.
TEST_F(StatusBarControllerTest, AClickHeardFromTheHostBeforeItsPressLeavesThePopoverOpen) {
    make();
    // The press on the panel has reached the process but is not read yet
    // when the host reports the click over D-Bus.
    shell.monitor().arrive(platform::FakeEventMonitor::mouseDown({10, 1070}));
    tray->click(StatusItem::Click::primary);
    EXPECT_TRUE(popover.isShown());
    // Left to the loop, the press would be read after the pointer has moved
    // on into the popover and long after the popover showed: it would no
    // longer look like the click that showed it.
    QCursor::setPos(QCursor::pos() + QPoint(40, 60));
    clock.advance(std::chrono::seconds(2));
    shell.monitor().deliverArrivedInput();
    EXPECT_TRUE(popover.isShown()) << "the press was read only after the popover showed";

    // A later press elsewhere still closes it (the pointer has moved there).
    QCursor::setPos(QCursor::pos() + QPoint(300, 300));
    shell.monitor().post(platform::FakeEventMonitor::mouseDown({10, 10}));
    EXPECT_FALSE(popover.isShown());
}
