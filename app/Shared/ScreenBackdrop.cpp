/*
 * Captures what lies under the app's windows and fits that picture to an area. take hides the
 * app's windows, captures the source, copies the pixels into a QImage and passes it back through
 * the main queue. cropToArea maps the part of a display picture that overlaps an area into a black
 * image of the requested size, flipping y because frames are bottom-left based.
 */
#include "Shared/ScreenBackdrop.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Ui/ApplicationWindows.h"

#include <QPainter>

namespace ScreenBackdrop {
namespace {

QImage toQImage(const platform::Image& image) {
    // This QImage constructor wraps the image's buffer without owning it; copy() gives the result
    // its own pixels.
    return QImage(image.data(), image.width(), image.height(), static_cast<qsizetype>(image.stride()),
                  QImage::Format_RGB32)
        .copy();
}

} // namespace

bool translucencyShows() {
    return platform::ApplicationWindows::shared().hasCompositor();
}

void take(const platform::CaptureSource& source, std::function<void(QImage)> done) {
    platform::assertMain();
    // Capture starts only in the callback that runs after the app's windows are hidden, so they
    // are not in the picture.
    platform::ApplicationWindows::shared().hideApplication([source, done = std::move(done)]() mutable {
        platform::ScreenCapture::shared().captureImage(
            source, platform::ScreenshotConfiguration{}, [done = std::move(done)](platform::ScreenshotAnswer answer) mutable {
                QImage picture = answer.image ? toQImage(*answer.image) : QImage();
                // The answer goes to done through an async hop onto the main queue, which is why
                // done always runs on the main thread and never inside take.
                platform::Dispatch::main().async(
                    [done = std::move(done), picture = std::move(picture)]() mutable { done(std::move(picture)); });
            });
    });
}

QImage cropToArea(const QImage& displayPicture, const platform::Rect& displayFrame, const platform::Rect& area,
                  QSize size) {
    QImage result(size, QImage::Format_RGB32);
    result.fill(Qt::black);
    // This check rules out zero sizes before they are used as divisors below.
    if (displayPicture.isNull() || displayFrame.isEmpty() || area.isEmpty() || size.isEmpty()) {
        return result;
    }
    // Points to the picture's pixels, and to the result's.
    const double toPicture = displayPicture.width() / displayFrame.width;
    const double toResultX = size.width() / area.width;
    const double toResultY = size.height() / area.height;
    const platform::Rect shared = area.intersection(displayFrame);
    if (shared.isEmpty()) {
        return result;
    }
    // Frames are bottom-left based: a picture's rows run from the top.
    const QRectF from((shared.x - displayFrame.x) * toPicture,
                      (displayFrame.y + displayFrame.height - shared.y - shared.height) * toPicture,
                      shared.width * toPicture, shared.height * toPicture);
    const QRectF to((shared.x - area.x) * toResultX, (area.y + area.height - shared.y - shared.height) * toResultY,
                    shared.width * toResultX, shared.height * toResultY);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(to, displayPicture, from);
    return result;
}

} // namespace ScreenBackdrop
