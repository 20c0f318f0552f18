/*
 * Builds the values a recording can target. Display copies its screen's name, frame, scale and
 * description when a display is made, and otherwise falls back to the display's own data.
 * ApplicationWindow derives a string identifier from its owning application, its window number and
 * its layer. CaptureType wraps either one and takes its identifier from whichever it holds.
 */
#include "CaptureTypeSelection/CaptureType.h"

#include "Shared/ScreenLookup.h"
#include "platform/ScreenCapture/ScreenCapture.h"

#include <QLocale>

std::string scDisplayIdentifier(const platform::ShareableDisplay& display) {
    // Uses the default locale, so the digits are grouped as that locale groups them. For example,
    // 1234567 may read "1,234,567" in one locale and differ in another.
    return QLocale().toString(static_cast<qulonglong>(display.displayID)).toStdString();
}

// Delegates to the two-argument form with the current screens, so each call asks ScreenCapture for
// them again.
Display::Display(platform::ShareableDisplay display) : Display(display, platform::ScreenCapture::shared().screens()) {}

Display::Display(platform::ShareableDisplay display, const std::vector<platform::Screen>& screens)
    : scDisplay(display) {
    // With no matching screen, the display falls back to its identifier as its name, its own frame
    // and a scale of 2.0, and deviceDescription stays empty.
    auto screen = screenFor(screens, scDisplay);
    if (screen) {
        name = screen->localizedName;
        screenFrame = screen->frame;
        backingScaleFactor = screen->backingScaleFactor;
        deviceDescription = screen->deviceDescription;
    } else {
        name = id();
        screenFrame = scDisplay.frame;
        backingScaleFactor = 2.0;
    }
    // Two absent numbers count as equal: a display no screen shows is the
    // origin screen only when the primary screen has no number either.
    isOriginScreen = screenNumber(primaryScreen(screens)) == screenNumber(screen);
}

std::string Display::id() const { return scDisplayIdentifier(scDisplay); }

ApplicationWindow::ApplicationWindow(platform::ShareableWindow window, platform::WindowListEntry entry)
    : cgWindowInfo(std::move(entry)), sharableWindow(std::move(window)) {
    // Windows with no owning application share the "no.bundle" prefix and differ only by window
    // number and layer.
    std::string bundle = sharableWindow.owningApplication ? sharableWindow.owningApplication->bundleIdentifier : "no.bundle";
    id = bundle + "_" + std::to_string(sharableWindow.windowID) + "_" + std::to_string(sharableWindow.windowLayer);
}

std::string ApplicationWindow::ownerName() const { return cgWindowInfo.ownerName.value_or("no.owner"); }

std::string ApplicationWindow::windowName() const { return cgWindowInfo.name.value_or("no.name"); }

std::string CaptureType::id() const {
    return std::visit(
        [](const auto& payload) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, Display>) {
                return payload.id();
            } else {
                // A Display computes its id on each call, while a window's id is a field fixed
                // when the window was constructed.
                return payload.id;
            }
        },
        payload_);
}
