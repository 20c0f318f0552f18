/*
 * Holds the menu's navigation state and changes it on the main thread. Most entry points queue a
 * route change through apply, which drops the change while a recording runs. Other entry points
 * write the route, the home notice or the sending totals directly. Queued blocks hold the
 * navigation weakly, so they do nothing once it is gone. A screenshot counter ties a failed upload
 * to its screenshot.
 */
#include "Menu/MenuBarItemNavigation.h"

#include "Logging/Logger.h"
#include "Shared/NotificationName.h"
#include "Shared/SessionStatePublisher.h"

#include "platform/Console/Console.h"
#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Notifications/NotificationCenter.h"

namespace {

// "display(<identifier>)" or "window(<identifier>)".
std::string describe(const CaptureType& captureType) {
    return std::string(captureType.isDisplay() ? "display(" : "window(") + captureType.id() + ")";
}

// A stored profile opens home with its name. Any failure to read it is reported, and the menu
// starts on the sign-in route.
MenuRoutes startRoute(const AuthDataProvider& storage) {
    try {
        return MenuRoutes::home(storage.getProfile().name);
    } catch (const std::exception& error) {
        reportError(error);
        return MenuRoutes::auth();
    }
}

} // namespace

std::shared_ptr<MenuBarItemNavigation> MenuBarItemNavigation::make(const AuthDataProvider& storage) {
    platform::assertMain();
    return std::shared_ptr<MenuBarItemNavigation>(new MenuBarItemNavigation(startRoute(storage)));
}

// before runs just ahead of the route change and then runs after it. A refused change runs
// neither; if the navigation is gone, only then runs.
void MenuBarItemNavigation::apply(MenuRoutes route, std::function<void()> then, std::function<void()> before) {
    platform::Dispatch::main().async([weak = weak_from_this(), route = std::move(route), then = std::move(then),
                                      before = std::move(before)] {
        if (auto navigation = weak.lock()) {
            // Decided when the block runs: a start queued before this call
            // may have entered a recording since. The same recording again
            // is refused too: it is running already.
            if (navigation->isRecording()) {
                return;
            }
            if (before) {
                before();
            }
            // Any accepted route clears the flag that onRecordingStopping set.
            navigation->recordingStopping_ = false;
            navigation->route_.set(route);
        }
        if (then) {
            then();
        }
    });
}

// With a name the user goes home; without one, to the sign-in route.
void MenuBarItemNavigation::onRecordingEnded(const std::optional<std::string>& name) {
    platform::assertMain();
    recordingStopping_ = false;
    route_.set(name ? MenuRoutes::home(*name) : MenuRoutes::auth());
}

void MenuBarItemNavigation::onRecordingStopping() {
    platform::assertMain();
    // The flag is set only when isRecording() holds at this moment.
    recordingStopping_ = isRecording();
}

// Written through a weak main-thread hop; a later notice replaces an earlier one.
void MenuBarItemNavigation::showHomeNotice(std::string key, int count) {
    platform::Dispatch::main().async([weak = weak_from_this(), key = std::move(key), count] {
        if (auto navigation = weak.lock()) {
            navigation->homeNotice_.set(HomeNotice(key, count));
        }
    });
}

// Each call takes the next demo number. The reporter stores that demo's steps to go, or drops the
// demo on nullopt, then publishes the demo count and the summed steps. Example: demos at 2 and 5
// steps give {2, 7}; after the first reports nullopt, {1, 5}.
std::function<void(std::optional<int> stepsToGo)> MenuBarItemNavigation::demoSendingReporter() {
    platform::assertMain();
    return [weak = weak_from_this(), demo = nextSendingDemo_++](std::optional<int> stepsToGo) {
        platform::assertMain();
        auto navigation = weak.lock();
        if (!navigation) {
            return;
        }
        if (stepsToGo) {
            navigation->sendingDemos_[demo] = *stepsToGo;
        } else {
            navigation->sendingDemos_.erase(demo);
        }
        Sending sending{static_cast<int>(navigation->sendingDemos_.size()), 0};
        for (const auto& [key, steps] : navigation->sendingDemos_) {
            sending.stepsToGo += steps;
        }
        navigation->demosBeingSent_.set(sending);
    };
}

void MenuBarItemNavigation::onSettings() {
    apply(MenuRoutes::settings());
}

void MenuBarItemNavigation::onBackToHome(const std::string& name) {
    apply(MenuRoutes::home(name));
}

void MenuBarItemNavigation::onHome(const std::string& name) {
    apply(MenuRoutes::home(name));
}

void MenuBarItemNavigation::onStartRecording(const CaptureType& captureType) {
    platform::printLine("onStartRecording captureType: " + describe(captureType));
    // The session icon enters its loading state only after the route is set, so a refused start
    // leaves the icon alone.
    apply(MenuRoutes::recording(captureType),
          [] { SessionStatePublisher::shared().send(MenuIconState::loadingSession(0)); });
}

// forgetProfile runs as the before step, so the profile is dropped only when the change to the
// sign-in route is accepted.
void MenuBarItemNavigation::onLogout(std::function<void()> forgetProfile) {
    apply(MenuRoutes::auth(), {}, std::move(forgetProfile));
}

void MenuBarItemNavigation::onTakeScreenshot(double delay, const std::string& userName) {
    // before clears the home notice and counts this screenshot, which makes its number the current
    // one; then hides the menu content once the route is set.
    apply(
        MenuRoutes::screenshot(delay, userName),
        [] { platform::NotificationCenter::defaultCenter().post(NotificationName::menuContentHide); },
        [weak = weak_from_this()] {
            if (auto navigation = weak.lock()) {
                navigation->homeNotice_.set(std::nullopt);
                ++navigation->screenshotsTaken_;
            }
        });
}

void MenuBarItemNavigation::onUploadingScreenshot() {
    apply(MenuRoutes::uploadingScreenshot());
}

// Acts only for the latest screenshot. The line is always set, but the route changes only while
// the uploading screen is still the current route.
void MenuBarItemNavigation::onScreenshotNotUploaded(std::uint64_t screenshot, std::optional<std::string> userName) {
    platform::Dispatch::main().async([weak = weak_from_this(), screenshot, userName = std::move(userName)] {
        auto navigation = weak.lock();
        // A later screenshot has its own screens and its own line.
        if (!navigation || screenshot != navigation->screenshotsTaken_) {
            return;
        }
        // The line first: the home screen that the route brings shows it
        // as it appears.
        navigation->homeNotice_.set(HomeNotice(screenshotNotUploadedNotice));
        if (navigation->route_.get().is<MenuRoutes::UploadingScreenshot>()) {
            navigation->route_.set(userName ? MenuRoutes::home(*userName) : MenuRoutes::auth());
        }
    });
}

void MenuBarItemNavigation::onCancelScreenshot(const std::string& userName) {
    apply(MenuRoutes::home(userName));
}
