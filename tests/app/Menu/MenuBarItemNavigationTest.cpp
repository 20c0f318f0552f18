/*
 * Tests the menu's routes and the navigation object that holds the current one. Route equality and
 * hashing go by each route's key text alone, except that a recording route's key is its capture's
 * id. The fixture's fake dispatch runs main-queue work only when a test calls runUntilIdle, so the
 * tests can show that route changes are queued rather than applied at once. Its recording reporter
 * collects error reports. The tests cover the start route taken from the stored profile, ordered
 * delivery of calls made on worker threads, the start-recording icon state, the hide that follows
 * a screenshot, and a running recording refusing every other route until its own end.
 */
#include "Menu/MenuBarItemNavigation.h"
#include "Services/Storage/UserDefaultsAuthDataProvider.h"
#include "Shared/NotificationName.h"
#include "Shared/SessionStatePublisher.h"
#include "support/TestEnvironment.h"

#include "platform/Notifications/NotificationCenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <unordered_set>

namespace {

// Only displayID is set and every other field keeps its default, so two calls with the same number
// build equal captures.
CaptureType displayCapture(std::uint32_t displayID) {
    platform::ShareableDisplay display;
    display.displayID = displayID;
    return CaptureType::display(Display(display, {}));
}

// The window number and bundle are the only inputs; the owning application gets the fixed first
// field 100 and the bundle string in both remaining fields.
CaptureType windowCapture(const std::string& bundle, std::uint32_t number) {
    platform::ShareableWindow window;
    window.windowID = number;
    window.owningApplication = platform::OwningApplication{100, bundle, bundle};
    return CaptureType::window(ApplicationWindow(window, {}));
}

// Returns the stored profile, or throws when built with nullopt, standing in for a provider that
// has nothing stored.
class StubProfile : public AuthDataProvider {
public:
    explicit StubProfile(std::optional<ProfileResponse> profile) : profile_(std::move(profile)) {}
    ProfileResponse getProfile() const override {
        if (!profile_) {
            throw std::runtime_error("nothing stored");
        }
        return *profile_;
    }

private:
    std::optional<ProfileResponse> profile_;
};

} // namespace

// Home and screenshot routes ignore their payloads, so a different name or delay still compares
// equal, while recording routes differ whenever the display id or window number differs.
TEST(MenuRoutesTest, EqualityAndHashingFollowTheKeyTextAlone) {
    struct Case {
        MenuRoutes a;
        MenuRoutes b;
        bool equal;
    };
    // For example, home("Ada") and home("Grace") both have the key "home" and so count as equal.
    const Case cases[] = {
        {MenuRoutes::home("Ada"), MenuRoutes::home("Grace"), true},
        {MenuRoutes::screenshot(0, "Ada"), MenuRoutes::screenshot(3, "Grace"), true},
        {MenuRoutes::recording(displayCapture(1)), MenuRoutes::recording(displayCapture(1)), true},
        {MenuRoutes::recording(displayCapture(1)), MenuRoutes::recording(displayCapture(2)), false},
        {MenuRoutes::recording(windowCapture("app.one", 4711)), MenuRoutes::recording(windowCapture("app.one", 4712)),
         false},
        {MenuRoutes::recording(windowCapture("app.one", 4711)), MenuRoutes::recording(windowCapture("app.one", 4711)),
         true},
        {MenuRoutes::auth(), MenuRoutes::auth(), true},
        {MenuRoutes::settings(), MenuRoutes::settings(), true},
        {MenuRoutes::home("x"), MenuRoutes::auth(), false},
        {MenuRoutes::settings(), MenuRoutes::uploadingScreenshot(), false},
        {MenuRoutes::screenshot(0, "x"), MenuRoutes::uploadingScreenshot(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.id() + " vs " + c.b.id());
        EXPECT_EQ(c.a == c.b, c.equal);
        // Hashes are compared only for equal pairs, because unequal routes may still share a hash.
        if (c.equal) {
            EXPECT_EQ(std::hash<MenuRoutes>{}(c.a), std::hash<MenuRoutes>{}(c.b));
        }
    }
    // The settings route's key is "sessions", and the other tests expect that text in their route
    // sequences.
    EXPECT_EQ(MenuRoutes::settings().id(), "sessions");
    EXPECT_EQ(MenuRoutes::uploadingScreenshot().id(), "uploadingScreenshot");
    EXPECT_EQ(MenuRoutes::recording(windowCapture("app.one", 4711)).id(), windowCapture("app.one", 4711).id());
    // home("a") and home("b") collapse into one element, so three inserts leave a set of size 2.
    std::unordered_set<MenuRoutes> set{MenuRoutes::home("a"), MenuRoutes::home("b"), MenuRoutes::auth()};
    EXPECT_EQ(set.size(), 2u);
}

// Each test gets a fresh fake main queue and a fresh report collector.
class MenuBarItemNavigationTest : public ::testing::Test {
protected:
    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedRecordingReporter recording;
};

TEST_F(MenuBarItemNavigationTest, StartRouteComesFromTheStoredProfile) {
    // Scoped defaults keep the "user.Profile" key written here apart from other tests.
    testing_support::ScopedDefaults defaults;
    UserDefaultsAuthDataProvider storage;
    defaults.defaults().set("user.Profile", ProfileResponse{"u", "Ada", "w", "e"}.encoded());
    auto signedIn = MenuBarItemNavigation::make(storage);
    ASSERT_TRUE(signedIn->route().get().is<MenuRoutes::Home>());
    EXPECT_EQ(signedIn->route().get().as<MenuRoutes::Home>()->name, "Ada");
    // Decoding a valid profile sends no error report.
    EXPECT_TRUE(recording.reporter().reports().empty());

    // Nothing stored, or bytes that are not a profile: the login route and one report each.
    defaults.defaults().remove("user.Profile");
    EXPECT_TRUE(MenuBarItemNavigation::make(storage)->route().get().is<MenuRoutes::Auth>());
    // These bytes are valid JSON but lack the profile's fields, so decoding fails just as it does
    // for a missing key.
    defaults.defaults().set("user.Profile", platform::Data{'{', '"', 'x', '"', ':', '1', '}'});
    EXPECT_TRUE(MenuBarItemNavigation::make(storage)->route().get().is<MenuRoutes::Auth>());
    auto reports = recording.reporter().reports();
    // Each failed start sends exactly one report tagged with the navigation's file; the first
    // report, for the missing key, carries the provider's error domain.
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& report : reports) {
        EXPECT_EQ(report.extras["file"], "Menu/MenuBarItemNavigation");
    }
    EXPECT_EQ(reports[0].error.domain, "UserDefaultsAuthDataProvider.ProviderError");
}

// Calls made from another thread are not applied on that thread: they wait on the main queue, run
// in call order, and publish even when the new route equals the current one.
TEST_F(MenuBarItemNavigationTest, CallsFromWorkersLandOnTheMainThreadInOrderAndEqualRoutesPublish) {
    auto navigation = MenuBarItemNavigation::make(StubProfile(ProfileResponse{"u", "Ada", "w", "e"}));
    std::vector<std::string> seen;
    // The flag starts true and is combined with each delivery, so a single delivery off the main
    // thread fails the check.
    bool onMain = true;
    auto token = navigation->route().subscribe([&](const MenuRoutes& route) {
        onMain = onMain && dispatch.main().isCurrent();
        auto* home = route.as<MenuRoutes::Home>();
        seen.push_back(route.id() + (home ? ":" + home->name : ""));
    });
    std::thread worker([&] {
        navigation->onHome("Grace");  // equal to the current route, still published
        navigation->onSettings();
        navigation->onBackToHome("Ada");
        navigation->onLogout();
        navigation->onUploadingScreenshot();
        navigation->onCancelScreenshot("Lin");
    });
    worker.join();
    // The worker has finished, yet nothing has been delivered, because every change still waits on
    // the main queue.
    EXPECT_TRUE(seen.empty());
    dispatch.main().runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"home:Grace", "sessions", "home:Ada", "auth", "uploadingScreenshot",
                                              "home:Lin"}));
    EXPECT_TRUE(onMain);
}

// The log line is printed during the call, the route is set on the main queue, and the shared step
// subject receives loadingSession(0).
TEST_F(MenuBarItemNavigationTest, StartRecordingSendsLoadingZeroEvenWhenTheNavigationIsGone) {
    std::vector<MenuIconState> icons;
    auto token = SessionStatePublisher::shared().stepSubject().subscribe(
        [&](const MenuIconState& state) { icons.push_back(state); });
    auto navigation = MenuBarItemNavigation::make(StubProfile(std::nullopt));
    // Stdout is captured only around the call, so the printed line must appear before any queued
    // work runs.
    testing::internal::CaptureStdout();
    navigation->onStartRecording(displayCapture(7));
    auto output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "onStartRecording captureType: display(7)\n");
    dispatch.main().runUntilIdle();
    EXPECT_EQ(navigation->route().get(), MenuRoutes::recording(displayCapture(7)));
    EXPECT_EQ(icons, (std::vector<MenuIconState>{MenuIconState::loadingSession(0)}));

    // The second start is queued and the navigation is then released; running the queue still adds
    // a second icon state, so that delivery does not need the navigation to stay alive.
    navigation->onStartRecording(displayCapture(8));
    navigation.reset();
    dispatch.main().runUntilIdle();
    EXPECT_EQ(icons.size(), 2u);
}

// After a screenshot the route is published first, then menuContentHide is posted on the main
// thread.
TEST_F(MenuBarItemNavigationTest, TakeScreenshotHidesTheMenuAfterTheRouteChanged) {
    auto navigation = MenuBarItemNavigation::make(StubProfile(ProfileResponse{"u", "Ada", "w", "e"}));
    std::vector<std::string> order;
    auto routes = navigation->route().subscribe([&](const MenuRoutes& route) { order.push_back(route.id()); });
    auto hide = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::menuContentHide, [&](const platform::Notification& notification) {
            EXPECT_TRUE(dispatch.main().isCurrent());
            EXPECT_FALSE(notification.object.has_value());
            order.push_back("hide");
        });
    navigation->onTakeScreenshot(3.0, "Ada");
    dispatch.main().runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"screenshot", "hide"}));
    auto route = navigation->route().get();
    auto* screenshot = route.as<MenuRoutes::Screenshot>();
    ASSERT_TRUE(screenshot);
    EXPECT_EQ(screenshot->delay, 3.0);
    EXPECT_EQ(screenshot->userName, "Ada");

    navigation->onTakeScreenshot(0, "Ada");
    navigation.reset();
    dispatch.main().runUntilIdle();
    EXPECT_EQ(order.back(), "hide");
}

// While a recording holds the route, no operation leaves it: not the
// settings, not a sign-out (whose profile stays), not home, not another
// recording, not a screenshot (whose hide is not posted). Only the
// recording's own end does; after it every operation works again. What is
// decided is the route when the block runs, so a call made before the
// recording began is refused too.
TEST_F(MenuBarItemNavigationTest, ARunningRecordingKeepsTheRouteUntilItsOwnEnd) {
    auto navigation = MenuBarItemNavigation::make(StubProfile(ProfileResponse{"u", "Ada", "w", "e"}));
    const auto recording = MenuRoutes::recording(displayCapture(1));
    // Counts how many times the sign-out callback runs, which shows whether the profile was
    // forgotten.
    int forgotten = 0;
    int hides = 0;
    auto hide = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::menuContentHide, [&](const platform::Notification&) { ++hides; });
    struct Case {
        const char* name;
        std::function<void()> call;
        // The route key expected once the same call runs again after the recording has ended.
        std::string routeAfterEnd;
    };
    const Case cases[] = {
        {"settings", [&] { navigation->onSettings(); }, "sessions"},
        {"sign out", [&] { navigation->onLogout([&] { ++forgotten; }); }, "auth"},
        {"home", [&] { navigation->onHome("Grace"); }, "home"},
        {"back to home", [&] { navigation->onBackToHome("Grace"); }, "home"},
        {"another recording", [&] { navigation->onStartRecording(displayCapture(2)); }, displayCapture(2).id()},
        {"screenshot", [&] { navigation->onTakeScreenshot(0, "Ada"); }, "screenshot"},
        {"uploading", [&] { navigation->onUploadingScreenshot(); }, "uploadingScreenshot"},
        {"cancel screenshot", [&] { navigation->onCancelScreenshot("Ada"); }, "home"},
    };
    // Silences the lines that onStartRecording prints in every case.
    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the home route, so a case cannot inherit a route left by the one
        // before it.
        navigation->route().set(MenuRoutes::home("Ada"));
        navigation->onStartRecording(displayCapture(1));
        c.call();  // queued behind the start
        dispatch.main().runUntilIdle();
        EXPECT_TRUE(navigation->isRecording());
        EXPECT_EQ(navigation->route().get(), recording);
        navigation->onStartRecording(displayCapture(1));  // the same recording again: no change
        dispatch.main().runUntilIdle();
        EXPECT_EQ(navigation->route().get(), recording);

        // The end takes effect without running the queue; the next two checks read its result at
        // once.
        navigation->onRecordingEnded("Ada");
        EXPECT_FALSE(navigation->isRecording());
        ASSERT_TRUE(navigation->route().get().is<MenuRoutes::Home>());
        EXPECT_EQ(navigation->route().get().as<MenuRoutes::Home>()->name, "Ada");
        // The same call, now made after the end, is accepted.
        c.call();
        dispatch.main().runUntilIdle();
        EXPECT_EQ(navigation->route().get().id(), c.routeAfterEnd);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(forgotten, 1) << "the profile is forgotten only by the sign-out after the end";
    // Only the screenshot made after the end posts a hide; the one refused during the recording
    // posts none.
    EXPECT_EQ(hides, 1);
}
