/*
 * Registers the "menu" preview group. It saves the home view with its notices, demos still
 * sending, shortcut chips and loading state, and the quit question. It saves the tray icon in each
 * state at 1x and 2x, every other popover route through MenuBarItem, and the tray's context menu
 * at home and during a recording. Shortcuts and the capture source go through Settings::shared()
 * and outlast the view that used them, so each view that shows them is built after they are
 * written.
 */
#include "Preview.h"

#include "Menu/Home/HomeView.h"
#include "QuitConfirmation.h"
#include "Menu/MenuBarItem.h"
#include "Menu/MenuIconView.h"
#include "Menu/StatusBarController.h"
#include "support/ShellEnvironment.h"

#include "platform/Tray/FakeStatusItem.h"
#include "platform/Tray/Popover.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

namespace {

void homeScreens(PreviewContext& context) {
    testing_support::ShellEnvironment shell(false);
    shell.storeProfile("Ada Lovelace");
    // The notices and sending reporters below are set on this navigation. The home view, built
    // from shell.environment, is expected to show them, and the quit confirmation reads them.
    auto navigation = shell.makeNavigation();
    {
        HomeView home(shell.environment, std::make_shared<HomeViewModel>("Ada Lovelace", 3.0));
        home.setFixedWidth(400);
        context.save(home, "menu-home", 400);
        // The line under the buttons after a start that could not reach the service.
        navigation->homeNotice().set(std::string("home.notice.unreachable"));
        context.save(home, "menu-home-notice", 400);
        navigation->homeNotice().set(std::string("home.notice.demo.not.finished"));
        context.save(home, "menu-home-notice-stop", 400);
        navigation->homeNotice().set(HomeNotice("home.notice.demo.not.created", 3));
        context.save(home, "menu-home-notice-not-created", 400);
        // Cleared so the sending captures show no notice line.
        navigation->homeNotice().set(std::nullopt);
        // A stopped demo still on its way, then two of them.
        auto first = navigation->demoSendingReporter();
        // Each reporter stands for one demo, and a value keeps it counted as on its way. A second
        // reporter makes two.
        first(3);
        context.save(home, "menu-home-sending", 400);
        auto second = navigation->demoSendingReporter();
        second(1);
        context.save(home, "menu-home-sending-two", 400);
        // Quitting while they are on their way asks first.
        QuitConfirmation quit(navigation, [] {});
        quit.requestQuit();
        // Gives the question time to appear. When dialog() is still null, that capture is skipped.
        PreviewContext::settle(50);
        if (QMessageBox* question = quit.dialog()) {
            context.save(*question, "shell-quit-sending", 0, 50);
            question->close();
        }
        // Both reporters are cleared so no demo is left on its way when the block ends.
        first(std::nullopt);
        second(std::nullopt);
    }
    // Written before the next HomeView is built, so it shows these shortcuts and the window
    // capture source.
    Settings::shared().setKeyboardShortcutControlSessionData(
        KeyboardShorts::action("8", platform::EventModifiers::command | platform::EventModifiers::shift).encode());
    Settings::shared().setKeyboardShortcutHomeScreenshotData(
        KeyboardShorts::action("9", platform::EventModifiers::command | platform::EventModifiers::shift).encode());
    storeCaptureSourceSelection(CaptureSourceSelection::window);
    {
        HomeView home(shell.environment, std::make_shared<HomeViewModel>("Ada Lovelace", 3.0));
        home.setFixedWidth(400);
        context.save(home, "menu-home-shortcuts", 400);
        home.toggleLoading();
        context.save(home, "menu-home-loading", 400, 300);
    }
    // The chips of the combinations that stretch them, on both rows.
    using platform::EventModifiers;
    const auto ctrl = EventModifiers::command, alt = EventModifiers::option, shift = EventModifiers::shift,
               super = EventModifiers::control;
    const std::pair<KeyboardShorts, const char*> shortcuts[] = {
        {KeyboardShorts::action("8", ctrl | alt | shift | super), "menu-home-four-modifiers"},
        {KeyboardShorts::action(" ", ctrl | shift), "menu-home-space"},
        {KeyboardShorts::action("F5", ctrl), "menu-home-f5"},
    };
    // Both settings take the same combination so both rows of chips show it. A new HomeView is
    // built each time so it picks up the new setting.
    for (const auto& [shortcut, name] : shortcuts) {
        Settings::shared().setKeyboardShortcutControlSessionData(shortcut.encode());
        Settings::shared().setKeyboardShortcutHomeScreenshotData(shortcut.encode());
        HomeView home(shell.environment, std::make_shared<HomeViewModel>("Ada Lovelace", 3.0));
        home.setFixedWidth(400);
        context.save(home, name, 400);
    }
    // Every other route through the popover's root, as the app builds it.
    const std::pair<MenuRoutes, const char*> routes[] = {
        {MenuRoutes::auth(), "menu-auth"},
        {MenuRoutes::settings(), "menu-settings"},
        {MenuRoutes::screenshot(3, "Ada Lovelace"), "menu-screenshot"},
        {MenuRoutes::uploadingScreenshot(), "menu-uploading"},
    };
    for (const auto& [route, name] : routes) {
        // This sets the route on shell.environment's navigation, not on the one made above.
        shell.environment.navigation->route().set(route);
        auto screens = MenuBarItem::Screens::standard();
        MenuBarItem root(shell.environment, 400, 430, screens);
        // A screen still without content stays visible as a white band.
        root.setMinimumHeight(60);
        context.save(root, name, 0, 200);
    }
}

void icons(PreviewContext& context) {
    const std::pair<MenuIconState, const char*> states[] = {
        {MenuIconState::idle(), "idle"},
        {MenuIconState::loadingSession(0), "loading"},
        {MenuIconState::recording(12), "recording"},
        {MenuIconState::pause(5), "pause"},
    };
    for (qreal dpr : {1.0, 2.0}) {
        // A strip like a dark and a light panel, each icon at its tray size,
        // shown pixel for pixel (a 2x icon is drawn twice as large).
        QWidget strip;
        strip.setAutoFillBackground(true);
        auto* grid = new QGridLayout(&strip);
        grid->setContentsMargins(12, 8, 12, 8);
        grid->setHorizontalSpacing(16);
        int column = 0;
        for (const auto& [state, name] : states) {
            // Row 0 has a dark background and row 1 a light one. The caption goes in row 2 of the
            // same column.
            for (int row = 0; row < 2; ++row) {
                auto* label = new QLabel;
                QPixmap pixmap = MenuIconView::render(state, 0, 22, dpr);
                pixmap.setDevicePixelRatio(1.0);
                label->setPixmap(pixmap);
                label->setAlignment(Qt::AlignCenter);
                // With centred alignment, the 8 extra pixels leave 4 pixels of background on each
                // side of the icon.
                label->setFixedSize(pixmap.size() + QSize(8, 8));
                label->setStyleSheet(row == 0 ? "background: #2b2b2b" : "background: #ececec");
                grid->addWidget(label, row, column);
            }
            auto* caption = new QLabel(name);
            caption->setAlignment(Qt::AlignCenter);
            grid->addWidget(caption, 2, column++);
        }
        context.save(strip, dpr == 1.0 ? "menu-icons-1x" : "menu-icons-2x");
    }
}

// The tray's own menu at home and during a recording, when settings and
// sign-out wait for the recording's end.
void trayMenus(PreviewContext& context) {
    testing_support::ShellEnvironment shell(false);
    shell.storeProfile("Ada Lovelace");
    Settings::shared().setKeyboardShortcutControlSessionData(
        KeyboardShorts::action("8", platform::EventModifiers::command | platform::EventModifiers::shift).encode());
    auto navigation = shell.makeNavigation();
    platform::Popover popover;
    // The popover and controller must outlive every menu saved in the loop below.
    StatusBarController controller(popover, navigation, std::make_unique<platform::FakeStatusItem>());
    platform::ShareableDisplay display;
    // The recording route needs a display to capture, and 1 is the only field this display sets.
    display.displayID = 1;
    const std::pair<MenuRoutes, const char*> routes[] = {
        {MenuRoutes::home("Ada Lovelace"), "tray-menu-home"},
        {MenuRoutes::recording(CaptureType::display(Display(display, {}))), "tray-menu-recording"},
    };
    for (const auto& [route, name] : routes) {
        navigation->route().set(route);
        auto menu = controller.contextMenu(true);
        // Pinned to the controller's own minimum so the image matches the menu the tray shows.
        menu->setMinimumWidth(StatusBarController::contextMenuMinimumWidth);
        context.save(*menu, name);
    }
    // Its quit during the recording asks first.
    {
        QuitConfirmation quit(navigation, [] {}, [] {});
        quit.requestQuit();
        PreviewContext::settle(50);
        if (QMessageBox* question = quit.dialog()) {
            context.save(*question, "shell-quit-recording", 0, 50);
            question->close();
        }
    }
    // Clears the shortcut so previews registered after this one start without it.
    Settings::shared().setKeyboardShortcutControlSessionData(std::nullopt);
}

// Each group builds its own views, and the home and tray groups each build their own
// ShellEnvironment.
void menuPreviews(PreviewContext& context) {
    homeScreens(context);
    icons(context);
    trayMenus(context);
}

PreviewRegistration registration("menu", menuPreviews);

} // namespace
