#pragma once

#include "Menu/MenuRoutes.h"
#include "Services/Storage/AuthDataProvider.h"

#include "platform/Observable/Published.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

// A short line the home screen shows under its buttons: a key of the string
// tables, whose text may name a count ("{count}").
struct HomeNotice {
    HomeNotice(std::string key, int count = 0) : key(std::move(key)), count(count) {}
    std::string key;
    int count = 0;
    friend bool operator==(const HomeNotice&, const HomeNotice&) = default;
};

// Which screen the popover shows. One instance lives as long as the
// application.
//
// Threads: every route operation may be called from any thread and returns
// at once; it queues one block on the main queue that sets the route, so
// routes change in the order of the calls. Every write publishes, even one
// equal to the current route (home with another name). The blocks hold the
// navigation weakly. route() may also be written directly.
//
// A running recording is never dropped by navigation. From the moment the
// recording route is entered until the recording's own stop or cancel has
// ended and returned home (onRecordingEnded), the route stays: an operation
// that would leave it changes nothing when its block runs, and whatever
// offers one (the tray's menu, the desktop's actions, a screen's button)
// shows it disabled or refuses it by asking isRecording(). The recording
// keeps its steps and the user decides when to stop it; nothing is stopped
// behind their back.
class MenuBarItemNavigation : public std::enable_shared_from_this<MenuBarItemNavigation> {
public:
    // At start-up: home with the stored profile's name, else the
    // login route (the failed read is reported). The storage is not kept.
    static std::shared_ptr<MenuBarItemNavigation> make(const AuthDataProvider& storage);

    platform::Published<MenuRoutes>& route() { return route_; }

    // True while a recording holds the route (main thread).
    bool isRecording() const { return route_.get().is<MenuRoutes::Recording>(); }
    // The recording's own way out, once its stop or cancel has ended: home
    // with the name, at once (main thread). Without a name (the stored
    // profile could not be read) it goes to sign-in, so an ended recording
    // never keeps the popover on its panel.
    void onRecordingEnded(const std::optional<std::string>& name);
    // The recording's stop was pressed: until it has ended (its delay and
    // its wait for the steps still in line) the route still holds it, but
    // the demo is on its way rather than being recorded (main thread).
    void onRecordingStopping();
    bool isRecordingStopping() const { return isRecording() && recordingStopping_; }

    // The line the home screen shows under its buttons
    // ("home.notice.unreachable", ...), or nothing. A new start of a
    // recording clears it.
    platform::Published<std::optional<HomeNotice>>& homeNotice() { return homeNotice_; }
    static constexpr const char* screenshotNotUploadedNotice = "home.notice.screenshot.not.uploaded";
    // Any thread: sets the home screen's line on the main queue (nothing
    // once the navigation is gone).
    void showHomeNotice(std::string key, int count = 0);

    // The demos whose stop was pressed and that are still on their way to
    // the service, and the steps they still have to send (main thread). The
    // home screen says so; quitting asks first while there are any.
    struct Sending {
        int demos = 0;
        int stepsToGo = 0;
        friend bool operator==(const Sending&, const Sending&) = default;
    };
    platform::Published<Sending>& demosBeingSent() { return demosBeingSent_; }
    // Main thread: a reporter for one more demo: called with the steps it
    // still has to send while it is being sent, then with nothing once it is
    // through or given up. It holds the navigation weakly.
    std::function<void(std::optional<int> stepsToGo)> demoSendingReporter();

    // True while the app waits to quit once the demos on their way are sent
    // (the user chose to quit when sent); main thread. Nothing new starts
    // from home meanwhile, and home says the app is about to quit.
    platform::Published<bool>& quitsWhenSent() { return quitsWhenSent_; }

    void onSettings();
    void onBackToHome(const std::string& name);
    void onHome(const std::string& name);
    // Prints "onStartRecording captureType: ..." on the calling thread; the
    // icon then shows loadingSession(0), also when the navigation is gone.
    void onStartRecording(const CaptureType& captureType);
    // Signs out: in one later turn of the main queue `forgetProfile` runs
    // and the route becomes the login screen; neither happens while a
    // recording holds the route then.
    void onLogout(std::function<void()> forgetProfile = {});
    // After the route is set, "menu.content.hide" is posted on the main
    // thread, also when the navigation is gone. The home screen's line is
    // cleared as the route is set: it spoke of an earlier action. The
    // screenshot gets the next number as the route is set.
    void onTakeScreenshot(double delay, const std::string& userName);
    // The number of the last screenshot begun (0 before the first); written
    // on the main thread, read on any. An upload still tried for an earlier one speaks only for that
    // one: its end leaves a later screenshot's screens and line alone.
    std::uint64_t currentScreenshot() const { return screenshotsTaken_.load(); }
    void onUploadingScreenshot();
    // Any thread: screenshot `screenshot`'s upload ended without a page to
    // open (the service refused it or named no screenshot, its tries gave
    // up, or there was no profile to upload for). On the main queue, while
    // it is still the last screenshot begun, the home screen's line says
    // the screenshot could not be uploaded and, while the route is still
    // the uploading screen, the route becomes home with the name (the
    // sign-in screen without one); a screen the user went to meanwhile
    // stays. An earlier screenshot's end changes nothing.
    void onScreenshotNotUploaded(std::uint64_t screenshot, std::optional<std::string> userName);
    void onCancelScreenshot(const std::string& userName);

private:
    explicit MenuBarItemNavigation(MenuRoutes start) : route_(std::move(start), platform::WrittenOn::mainThread) {}
    // Sets the route on the main queue, then runs `then` (also when the
    // navigation is gone); `before` runs right before the route is set.
    // Neither runs when a recording holds the route.
    void apply(MenuRoutes route, std::function<void()> then = {}, std::function<void()> before = {});

    platform::Published<MenuRoutes> route_;
    platform::Published<std::optional<HomeNotice>> homeNotice_{platform::WrittenOn::mainThread};
    platform::Published<Sending> demosBeingSent_{Sending{}, platform::WrittenOn::mainThread};
    platform::Published<bool> quitsWhenSent_{false, platform::WrittenOn::mainThread};
    // Steps to go of each demo being sent, by the reporter's number.
    std::map<std::uint64_t, int> sendingDemos_;
    bool recordingStopping_ = false;
    std::uint64_t nextSendingDemo_ = 0;
    std::atomic<std::uint64_t> screenshotsTaken_{0};
};
