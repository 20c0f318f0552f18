#include "CountdownController.h"

#include "Shared/ScreenBackdrop.h"
#include "Shared/ScreenLookup.h"

#include "platform/Dispatch/AssertMain.h"

#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Windows laid over other applications: no frame, above everything and
// placed exactly where asked. A focused full-screen window covers a window
// that only asks to stay on top, so the window manager is bypassed.
constexpr Qt::WindowFlags overlayFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;

QRect qtRectFromAppKit(const platform::Rect& frame) {
    double primaryHeight = 0;
    if (auto primary = primaryScreen()) {
        primaryHeight = primary->frame.height;
    }
    return QRect(qRound(frame.x), qRound(primaryHeight - frame.y - frame.height), qRound(frame.width),
                 qRound(frame.height));
}

void host(QWidget* window, QWidget* content) {
    if (!content) {
        return;
    }
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

} // namespace

std::shared_ptr<CountdownController> CountdownController::make(const ScreenEnvironment& environment,
                                                               CounterView counterView) {
    platform::assertMain();
    return std::shared_ptr<CountdownController>(new CountdownController(environment, std::move(counterView)));
}

void CountdownController::show(const platform::Rect& frame, std::optional<platform::CaptureSource> covered) {
    platform::assertMain();
    auto* window = new QWidget(nullptr, overlayFlags);
    window->setObjectName("count.down.window");
    // Without a compositor a translucent window is a black sheet over what
    // the user is about to record: the countdown is opaque then and shows a
    // picture of what it covers, under its own dimming.
    const bool pictured = covered && !frame.isEmpty() && !ScreenBackdrop::translucencyShows();
    if (!pictured) {
        window->setAttribute(Qt::WA_TranslucentBackground);
    }
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_DeleteOnClose);
    std::weak_ptr<CountdownController> weak = weak_from_this();
    if (counterView_) {
        host(window, counterView_(environment_,
                                  [weak] {
                                      if (auto self = weak.lock()) {
                                          self->closeWindows();
                                      }
                                  },
                                  3));
    }
    window->setGeometry(qtRectFromAppKit(frame));
    windows_.add(window);
    // An empty frame puts nothing on screen, but the window is still shown to
    // Qt: the count runs (it starts on show) and closes it at the end.
    if (frame.isEmpty()) {
        window->setAttribute(Qt::WA_DontShowOnScreen);
    }
    if (!pictured) {
        window->show();
        return;
    }
    // A display's picture is of the whole display; a window's is the
    // window's own, the countdown's rectangle.
    platform::Rect picturedArea = frame;
    if (covered->kind == platform::CaptureSource::Kind::display) {
        for (const auto& screen : platform::ScreenCapture::shared().screens()) {
            if (screen.deviceDescription.screenNumber && *screen.deviceDescription.screenNumber == covered->id) {
                picturedArea = screen.frame;
                break;
            }
        }
    }
    QPointer<QWidget> shown(window);
    ScreenBackdrop::take(*covered, [shown, picturedArea, frame](QImage picture) {
        if (!shown) {
            return;  // closed before its picture came
        }
        const double ratio = shown->devicePixelRatioF() > 0 ? shown->devicePixelRatioF() : 1.0;
        QImage backdrop = ScreenBackdrop::cropToArea(picture, picturedArea, frame, shown->size() * ratio);
        backdrop.setDevicePixelRatio(ratio);
        QPalette palette = shown->palette();
        palette.setBrush(QPalette::Window, QBrush(backdrop));
        shown->setPalette(palette);
        shown->setAutoFillBackground(true);
        shown->show();
    });
}
