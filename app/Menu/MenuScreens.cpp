// The screens the popover shows, one factory per route: the one place where
// the popover's routes meet the screens' constructors.
#include "Menu/MenuBarItem.h"

#include "Menu/Home/HomeView.h"
#include "Menu/Home/HomeViewModel.h"
#include "Menu/LandingView/LandingView.h"
#include "Menu/Recording/RecordingView.h"
#include "Menu/Recording/RecordingViewModel.h"
#include "Menu/Screenshot/ScreenshotWaitingView.h"
#include "Menu/Screenshot/UploadingScreenshotView.h"
#include "Settings/SettingsView.h"


// Fills every factory with the screen classes the popover normally uses; each widget factory
// returns a new widget and gives it no parent here.
MenuBarItem::Screens MenuBarItem::Screens::standard() {
    Screens screens;
    screens.home = [](const ScreenEnvironment& env, const std::string& name) -> QWidget* {
        // Each home screen gets its own model, built from the name and the standard screenshot
        // delay.
        return new HomeView(env, std::make_shared<HomeViewModel>(name, HomeViewModel::standardScreenshotDelay));
    };
    // The recording screen does not build its model: it takes the one passed in, which
    // recordingViewModel makes from a capture type.
    screens.recording = [](const ScreenEnvironment& env, std::shared_ptr<RecordingViewModel> model) -> QWidget* {
        return new RecordingView(env, std::move(model));
    };
    screens.screenshot = [](const ScreenEnvironment& env, double delay, const std::string& userName) -> QWidget* {
        return new ScreenshotWaitingView(env, delay, userName);
    };
    screens.auth = [](const ScreenEnvironment& env) -> QWidget* { return new LandingView(env, nullptr, 10, 48); };
    screens.settings = [](const ScreenEnvironment& env) -> QWidget* { return new SettingsView(env); };
    screens.uploadingScreenshot = [](const ScreenEnvironment& env) -> QWidget* {
        return new UploadingScreenshotView(env);
    };
    screens.recordingViewModel = [](const CaptureType& captureType) {
        return RecordingViewModel::make(captureType);
    };
    return screens;
}
