#include "Services/CaptureScreen/SCDisplay+Extension.h"

#include "CaptureTypeSelection/ScreenLookup.h"
#include "Logging/Logger.h"
#include "platform/ScreenCapture/ScreenCapture.h"

#include <QLocale>

std::string scDisplayIdentifier(const platform::ShareableDisplay& display) {
    return QLocale().toString(static_cast<qulonglong>(display.displayID)).toStdString();
}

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
