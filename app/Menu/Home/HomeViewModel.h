#pragma once

#include "CaptureTypeSelection/CaptureType.h"

#include "platform/ScreenCapture/ShareableContent.h"

#include <functional>
#include <string>

// What the home screen shows and opens: the signed-in user's name, the delay
// of its delayed screenshot, the web dashboard and the documentation site.
// Nothing in it changes after it is made.
class HomeViewModel {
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

private:
    std::string userName_;
    double defaultScreenshotDelay_;
};

// A delay as an abbreviated duration in hours, minutes and seconds ("3s",
// "1m 30s"); empty for a negative or non-finite delay.
std::string abbreviatedDelayText(double seconds);
