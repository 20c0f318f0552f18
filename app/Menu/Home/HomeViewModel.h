#pragma once

#include "CaptureTypeSelection/CaptureSourceSelection.h"
#include "CaptureTypeSelection/CaptureType.h"
#include "Shared/ScreenEnvironment.h"

#include "platform/ScreenCapture/ShareableContent.h"

#include <functional>
#include <memory>
#include <source_location>
#include <string>

// What the start flow does to the home screen that started it. The flow calls
// both on the main thread; the screen may be gone by then.
struct RecordingStartScreen {
    // Flips the screen's loading state; nothing once the screen is gone.
    std::function<void()> toggleLoading;
    // Opens the picker from the screen; false, doing nothing, once the
    // screen is gone (the flow then opens the picker itself).
    std::function<bool()> openCaptureTypeSelection;
};

// What the home screen shows and opens: the signed-in user's name, the delay
// of its delayed screenshot, the web dashboard and the documentation site;
// and the recording start flow the screen's record action runs. Nothing in it
// changes after it is made. Always made shared: a running flow keeps it.
class HomeViewModel : public std::enable_shared_from_this<HomeViewModel> {
public:
    static constexpr double standardScreenshotDelay = 3.0;
    // The bundle setting that names the documentation site's https address.
    static constexpr const char* documentationURLKey = "DOCUMENTATION_URL";

    HomeViewModel(std::string userName, double defaultScreenshotDelay)
        : userName_(std::move(userName)), defaultScreenshotDelay_(defaultScreenshotDelay) {}

    const std::string& userName() const { return userName_; }
    double defaultScreenshotDelay() const { return defaultScreenshotDelay_; }

    // Opens "https://" and the bundle's "BASE_URL" in the browser; nothing
    // when that is missing or forms no valid address.
    void openDashboard() const;
    // Opens the documentation site named by the bundle; nothing when it is
    // missing or not an https address.
    void openDocumentation() const;
    // Calls the completion once, at once, on the calling thread.
    void captureTypeForDisplay(const platform::ShareableDisplay& display,
                               const std::function<void(const CaptureType&)>& completion) const;

    // Loads the workspace settings on the task pool, then opens the picker
    // or, for the full screen on a single screen, starts recording its
    // display. Posts the screen's toggleLoading to the main queue before the
    // load and once it has ended, so every run turns the loading state on and
    // off again; the picker opens before the second toggle runs. A failed load
    // is reported from reportSite (the screen's own call) and stops the start
    // with a line under the buttons saying why.
    void startRecordingFlow(const ScreenEnvironment& environment, RecordingStartScreen screen,
                            std::source_location reportSite = std::source_location::current());

    // The stored choice, fullScreen when nothing valid is stored.
    static CaptureSourceSelection lastCaptureSourceSelection();

private:
    std::string userName_;
    double defaultScreenshotDelay_;
};

// A delay as an abbreviated duration in hours, minutes and seconds ("3s",
// "1m 30s"); empty for a negative or non-finite delay.
std::string abbreviatedDelayText(double seconds);
