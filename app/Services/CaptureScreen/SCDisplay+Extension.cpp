#include "Services/CaptureScreen/SCDisplay+Extension.h"

#include "Logging/Logger.h"
#include "Shared/ScreenLookup.h"
#include "platform/ScreenCapture/ScreenCapture.h"

// A recording of the main display starts only once the shareable content
// confirms which display the main screen shows; a failed request is reported
// here and nothing else happens (no recording, no picker).
//
// The report below stays on this file's line 16: reports carry it.

void fetchMainDisplay(const platform::ShareableContentAnswer& answer,
                      const std::function<void(const platform::ShareableDisplay&)>& completion) {
    if (answer.error) {
        reportError(platform::PlatformError(*answer.error));
        return;
    }
    if (!answer.content || answer.content->displays.empty()) {
        return;
    }
    auto& capture = platform::ScreenCapture::shared();
    const platform::ShareableDisplay& first = answer.content->displays.front();
    auto screen = screenFor(capture.screens(), first);
    if (!screen) {
        return;
    }
    if (screenNumber(*screen) == screenNumber(capture.mainScreen())) {
        completion(first);
    }
}
