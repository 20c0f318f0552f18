/*
 * Runs a region screenshot from the overlays to the upload. show asks the factory for one overlay
 * per screen and tags each overlay's completion with the navigation's screenshot number at that
 * moment. The first completion reaching handleResult closes every overlay, reads the profile and
 * posts the upload to the main queue, and every way an upload fails ends in
 * onScreenshotNotUploaded. Each callback holds the controller weakly, so results arriving after it
 * is released are dropped.
 */
#include "ScreenshotOverlayController.h"

#include "Menu/MenuBarItemNavigation.h"
#include "Shared/Settings.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/ScreenCapture/ScreenCapture.h"

#include <QWidget>

std::shared_ptr<ScreenshotOverlayController> ScreenshotOverlayController::make(const ScreenEnvironment& environment,
                                                                               OverlayWindow overlayWindow,
                                                                               Uploaded uploaded) {
    platform::assertMain();
    // The constructor is private: made only here, inside a shared_ptr, so weak_from_this works.
    return std::shared_ptr<ScreenshotOverlayController>(
        new ScreenshotOverlayController(environment, std::move(overlayWindow), std::move(uploaded)));
}

void ScreenshotOverlayController::show(double delay) {
    platform::assertMain();
    if (!overlayWindow_) {
        return;
    }
    std::weak_ptr<ScreenshotOverlayController> weak = weak_from_this();
    // Without a navigation the screenshot's number is 0.
    const std::uint64_t screenshot = environment_.navigation ? environment_.navigation->currentScreenshot() : 0;
    for (const auto& screen : platform::ScreenCapture::shared().screens()) {
        QWidget* window =
            overlayWindow_(environment_, screen, delay, [weak, screenshot](std::optional<platform::Data> data) {
                if (auto self = weak.lock()) {
                    self->handleResult(screenshot, std::move(data));
                }
            });
        // A screen the factory gives no overlay for is skipped; each overlay is freed once closed.
        if (window) {
            window->setAttribute(Qt::WA_DeleteOnClose);
            windows_.add(window);
        }
    }
}

void ScreenshotOverlayController::handleResult(std::uint64_t screenshot, std::optional<platform::Data> data) {
    // Closing comes first, so a cancelled capture also takes every overlay down.
    close();
    // No data: the capture was cancelled, and nothing is reported as not uploaded.
    if (!data) {
        return;
    }
    // The uploading screen shows from the capture's start: each way this
    // ends without the screenshot's page leaves it through notUploaded.
    auto navigation = environment_.navigation;
    ProfileResponse profile;
    try {
        profile = Settings::shared().authDataProvider().getProfile();
    } catch (const std::exception&) {
        if (navigation) {
            // No profile to upload for: not uploaded, with no name.
            navigation->onScreenshotNotUploaded(screenshot, std::nullopt);
        }
        return;
    }
    auto notUploaded = [navigation, screenshot, name = profile.name] {
        if (navigation) {
            navigation->onScreenshotNotUploaded(screenshot, name);
        }
    };
    auto uploaded = [opened = uploaded_, screenshot, notUploaded](const std::string& identifier) {
        // Without an Uploaded callback the identifier is never checked and the upload counts as
        // done.
        if (opened && !opened(identifier, screenshot)) {
            notUploaded();
        }
    };
    std::weak_ptr<ScreenshotOverlayController> weak = weak_from_this();
    platform::Dispatch::main().async([weak, data = std::move(*data), profile, uploaded, notUploaded] {
        if (auto self = weak.lock()) {
            self->uploader_.uploadScreenshot(data, profile.userId, profile.workspaceId, uploaded, notUploaded);
        }
    });
}

void ScreenshotOverlayController::close() {
    std::weak_ptr<ScreenshotOverlayController> weak = weak_from_this();
    // Marshalled to the main queue, since handleResult may run on any thread.
    platform::Dispatch::onMain([weak] {
        if (auto self = weak.lock()) {
            self->windows_.closeLater();
        }
    });
}
