/*
 * Runs the screenshot waiting screen and the uploading screen against fakes and checks what each
 * does on its own: asking for overlays, navigation home, shortcut handling, footer version,
 * dashboard links and the status pill. Screens swaps in a fake workspace and a fake event monitor
 * and keeps the previous ones to put back in its destructor. It stores a profile, puts the
 * popover's navigation on the screenshot route with delay 3.0 and records every delay passed to
 * showScreenshotOverlays. homeName drains the fake queues before it reads the route, so navigation
 * queued by a click or key is already applied.
 */
#include "Menu/Screenshot/ScreenshotWaitingView.h"
#include "Menu/Screenshot/UploadingScreenshotView.h"

#include "Services/Storage/ProfileResponse.h"
#include "Shared/KeyboardShorts.h"
#include "Shared/ScreenEnvironment.h"
#include "Shared/Settings.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/SymbolView.h"
#include "support/TestEnvironment.h"
#include "support/WidgetInput.h"

#include "platform/Events/FakeEventMonitor.h"
#include "platform/Workspace/FakeWorkspace.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

using platform::FakeEventMonitor;
namespace Flags = platform::ModifierFlags;

// The two screenshot screens on fakes: the store, the bundle, the browser
// and the popover's navigation (on the screenshot route).
class Screens {
public:
    // The default bundle carries a host and a short version; passing only BASE_URL drops the
    // "v2.1" footer, and an empty object drops the host too.
    explicit Screens(nlohmann::json info = {{"BASE_URL", "web.test"}, {"CFBundleShortVersionString", "2.1"}})
        : bundle_(std::move(info)) {
        // Both installs return what was installed before, which the destructor puts back.
        previousWorkspace_ = platform::Workspace::install(workspace);
        previousMonitor_ = platform::EventMonitor::install(monitor);
        defaults.defaults().set("user.Profile", ProfileResponse{"user-1", "Ada", "ws-1", "ada@example.com"}.encoded());
        environment.navigation = MenuBarItemNavigation::make(Settings::shared().authDataProvider());
        environment.navigation->route().set(MenuRoutes::screenshot(3.0, "Ada"));
        environment.showScreenshotOverlays = [this](double delay) { overlaysAskedFor.push_back(delay); };
    }
    ~Screens() {
        // Queued work runs while the fakes are still installed, before the previous workspace and
        // monitor return.
        dispatch.drain();
        platform::EventMonitor::install(previousMonitor_);
        platform::Workspace::install(previousWorkspace_);
    }
    std::optional<std::string> homeName() {
        dispatch.drain();
        auto route = environment.navigation->route().get();
        auto home = route.as<MenuRoutes::Home>();
        // Any route other than Home, such as the screenshot route still showing, gives nullopt.
        return home ? std::optional(home->name) : std::nullopt;
    }

    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedDefaults defaults;
    std::shared_ptr<platform::FakeWorkspace> workspace = std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<FakeEventMonitor> monitor = std::make_shared<FakeEventMonitor>();
    ScreenEnvironment environment;
    std::vector<double> overlaysAskedFor;

private:
    testing_support::ScopedBundle bundle_;
    std::shared_ptr<platform::Workspace> previousWorkspace_;
    std::shared_ptr<platform::EventMonitor> previousMonitor_;
};

TEST(ScreenshotWaitingView, EachAppearanceAsksForTheOverlaysWithTheRouteDelay) {
    // A fresh Screens each round starts with an empty record; delay 0.0 checks that zero is passed
    // through like 3.0.
    for (double delay : {0.0, 3.0}) {
        Screens screens;
        ScreenshotWaitingView view(screens.environment, delay, "Ada");
        view.show();
        EXPECT_EQ(screens.overlaysAskedFor, std::vector<double>{delay});
        EXPECT_EQ(view.focus(), ScreenshotWaitingView::Focus::cancelScreenshot);
        // Hiding and showing again asks a second time, so the record grows to two entries.
        view.hide();
        view.show();
        EXPECT_EQ(screens.overlaysAskedFor.size(), 2u);
    }
}

TEST(ScreenshotWaitingView, CancelReturnsHomeWithTheUserName) {
    Screens screens;
    ScreenshotWaitingView view(screens.environment, 3.0, "Grace");
    view.show();
    testing_support::leftClick(view.cancelButton());
    EXPECT_EQ(screens.homeName(), "Grace");
}

TEST(ScreenshotWaitingView, OnlyTheExactStoredShortcutCancels) {
    struct Case {
        const char* name;
        bool stored;
        std::string characters;
        std::uint64_t flags;
        bool handled;
        std::string storedKey = "9";
        std::uint32_t keySym = 0;
        std::string shifted = {};  // what the key's Shift level types
    };
    // The stored shortcut is always Command+Shift plus storedKey, so only that exact pair cancels:
    // adding Option, dropping Shift or pressing another key leaves the event to pass on.
    const std::vector<Case> cases = {
        {"exact", true, "9", Flags::command | Flags::shift, true},
        {"no modifiers", true, "9", 0, false},
        {"command alone", true, "9", Flags::command, false},
        {"one modifier more", true, "9", Flags::command | Flags::shift | Flags::option, false},
        {"other key", true, "8", Flags::command | Flags::shift, false},
        {"nothing stored", false, "9", Flags::command | Flags::shift, false},
        // A key without text, stored by its key symbol's name.
        {"F5", true, "", Flags::command | Flags::shift, true, "F5", 0xffc2},
        {"F5 stored, F6 pressed", true, "", Flags::command | Flags::shift, false, "F5", 0xffc3},
        // Earlier builds stored the Shift level's text of Ctrl+Shift+9 on a US layout.
        {"( stored, Ctrl+Shift+9", true, "9", Flags::command | Flags::shift, true, "(", 0x39, "("},
        {"( stored, Ctrl+Shift+0", true, "0", Flags::command | Flags::shift, false, "(", 0x30, ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screens screens;
        if (c.stored) {
            Settings::shared().setKeyboardShortcutHomeScreenshotData(
                KeyboardShorts::action(c.storedKey, platform::EventModifiers::command | platform::EventModifiers::shift)
                    .encode());
        }
        ScreenshotWaitingView view(screens.environment, 3.0, "Ada");
        view.show();
        auto event = FakeEventMonitor::keyDown(c.characters, c.flags, c.keySym, c.shifted);
        event.hasWindow = true;
        // The test reads an empty answer from post as the event being swallowed.
        const bool swallowed = !screens.monitor->post(event).has_value();
        EXPECT_EQ(swallowed, c.handled);
        // In every case, swallowing the key and navigating home happen together.
        EXPECT_EQ(screens.homeName().has_value(), c.handled);
    }
}

TEST(ScreenshotWaitingView, TheFooterShowsTheVersionOnlyWhenTheBundleHasOne) {
    {
        Screens screens;
        ScreenshotWaitingView view(screens.environment, 0, "Ada");
        // ASSERT stops this block before a null label is read.
        ASSERT_NE(view.versionLabel(), nullptr);
        EXPECT_EQ(view.versionLabel()->text(), "v2.1");
    }
    Screens screens(nlohmann::json{{"BASE_URL", "web.test"}});
    ScreenshotWaitingView view(screens.environment, 0, "Ada");
    EXPECT_EQ(view.versionLabel(), nullptr);
}

TEST(ScreenshotScreens, TheHouseOpensTheDashboardOnlyWithAHost) {
    for (bool withHost : {true, false}) {
        SCOPED_TRACE(withHost ? "host" : "none");
        Screens screens(withHost ? nlohmann::json{{"BASE_URL", "web.test"}} : nlohmann::json::object());
        UploadingScreenshotView uploading(screens.environment);
        ScreenshotWaitingView waiting(screens.environment, 0, "Ada");
        testing_support::leftClick(uploading.dashboardButton());
        testing_support::leftClick(waiting.dashboardButton());
        const std::vector<std::string> expected =
            withHost ? std::vector<std::string>{"https://web.test", "https://web.test"} : std::vector<std::string>{};
        EXPECT_EQ(screens.workspace->opened(), expected);
    }
}

TEST(UploadingScreenshotView, ThePillTakesNoClicksAndAnimatesOnEachAppearance) {
    Screens screens;
    UploadingScreenshotView view(screens.environment);
    view.show();
    // The first appearance starts the animation and disables the pill so it takes no clicks.
    EXPECT_TRUE(view.isSymbolAnimating());
    EXPECT_FALSE(view.statusPill()->isEnabled());
    view.hide();
    view.show();
    // After hide and show, the view's own flag reads false while the symbol widget still reports
    // that it is animating.
    EXPECT_FALSE(view.isSymbolAnimating());
    EXPECT_TRUE(view.statusSymbol()->isAnimating());
}

} // namespace
