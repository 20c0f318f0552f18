#include "ScreenshotOverlayController.h"

#include "Shared/Settings.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/ScreenCapture/ScreenCapture.h"

#include <QWidget>

std::shared_ptr<ScreenshotOverlayController> ScreenshotOverlayController::make(const ScreenEnvironment& environment,
                                                                               OverlayWindow overlayWindow,
                                                                               Uploaded uploaded) {
    platform::assertMain();
    return std::shared_ptr<ScreenshotOverlayController>(
        new ScreenshotOverlayController(environment, std::move(overlayWindow), std::move(uploaded)));
}

void ScreenshotOverlayController::show(double delay) {
    platform::assertMain();
    if (!overlayWindow_) {
        return;
    }
    std::weak_ptr<ScreenshotOverlayController> weak = weak_from_this();
    for (const auto& screen : platform::ScreenCapture::shared().screens()) {
        QWidget* window = overlayWindow_(environment_, screen, delay, [weak](std::optional<platform::Data> data) {
            if (auto self = weak.lock()) {
                self->handleResult(std::move(data));
            }
        });
        if (window) {
            window->setAttribute(Qt::WA_DeleteOnClose);
            windows_.add(window);
        }
    }
}

void ScreenshotOverlayController::handleResult(std::optional<platform::Data> data) {
    close();
    if (!data) {
        return;
    }
    ProfileResponse profile;
    try {
        profile = Settings::shared().authDataProvider().getProfile();
    } catch (const std::exception&) {
        return;
    }
    std::weak_ptr<ScreenshotOverlayController> weak = weak_from_this();
    platform::Dispatch::main().async([weak, data = std::move(*data), profile] {
        if (auto self = weak.lock()) {
            self->uploader_.uploadScreenshot(data, profile.userId, profile.workspaceId, self->uploaded_);
        }
    });
}

void ScreenshotOverlayController::close() {
    std::weak_ptr<ScreenshotOverlayController> weak = weak_from_this();
    platform::Dispatch::onMain([weak] {
        if (auto self = weak.lock()) {
            self->windows_.closeLater();
        }
    });
}
