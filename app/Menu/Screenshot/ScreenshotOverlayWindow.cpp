#include "Menu/Screenshot/ScreenshotOverlayWindow.h"

#include "Shared/ScreenBackdrop.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Dispatch/AssertMain.h"
#include "platform/ScreenCapture/ScreenCapture.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Keeps the keyboard on the first overlay once the server shows it (a grab
// before that fails), so Escape reaches the overlays whatever had the focus.
class GrabWhenExposed : public QObject {
public:
    explicit GrabWhenExposed(QWidget* target) : QObject(target), target_(target) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && target_->windowHandle() && target_->windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            if (!QWidget::keyboardGrabber()) {
                target_->activateWindow();
                target_->grabKeyboard();
            }
        }
        return false;
    }

private:
    QWidget* target_;
};

} // namespace

ScreenshotOverlayWindow::ScreenshotOverlayWindow(const ScreenEnvironment& environment, const platform::Screen& screen,
                                                 std::shared_ptr<TrackingViewModel> viewModel,
                                                 double waitToTakeScreenshot, TrackingView::Completion completion)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint),
      screen_(screen) {
    platform::assertMain();
    // Without a compositor a translucent window is a black sheet: then the
    // overlay is opaque and shows the screen's picture instead.
    if (ScreenBackdrop::translucencyShows()) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setWindowTitle(QString::fromStdString(platform::Bundle::main().localizedString("window.screenshot", "Screenshot")));
    setObjectName(QString::fromStdString(screen.localizedName));
    const int windowNumber = static_cast<int>(winId());
    const int screenNumber = screen.deviceDescription.screenNumber ? static_cast<int>(*screen.deviceDescription.screenNumber) : -1;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    trackingView_ = new TrackingView(environment, std::move(viewModel), waitToTakeScreenshot, windowNumber,
                                     screenNumber, std::move(completion), this);
    layout->addWidget(trackingView_);
}

QRect ScreenshotOverlayWindow::screenGeometry() const {
    const platform::Rect root = platform::ScreenCapture::shared().coordinateSpace().rootFromAppKit(screen_.frame);
    const double ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    return QRect(qRound(root.x / ratio), qRound(root.y / ratio), qRound(root.width / ratio),
                 qRound(root.height / ratio));
}

void ScreenshotOverlayWindow::present() {
    platform::assertMain();
    if (testAttribute(Qt::WA_TranslucentBackground) || !screen_.deviceDescription.screenNumber) {
        showCovering();
        return;
    }
    QPointer<ScreenshotOverlayWindow> self(this);
    const auto displayID = static_cast<std::uint32_t>(*screen_.deviceDescription.screenNumber);
    // The backdrop is what the user selects from: the app's own windows (the
    // popover that started the screenshot) are not in it, as they will be
    // gone from the capture itself.
    ScreenBackdrop::take(platform::CaptureSource::display(displayID), [self](QImage picture) {
        if (!self) {
            return;
        }
        if (!picture.isNull()) {
            self->trackingView_->setBackdrop(std::move(picture));
        }
        self->showCovering();
    });
}

void ScreenshotOverlayWindow::showCovering() {
    if (!testAttribute(Qt::WA_TranslucentBackground)) {
        QPalette dark = palette();
        dark.setColor(QPalette::Window, QColor(40, 40, 40));
        setPalette(dark);
        setAutoFillBackground(true);
    }
    setGeometry(screenGeometry());
    create();
    if (QWindow* window = windowHandle()) {
        window->installEventFilter(new GrabWhenExposed(this));
    }
    show();
    raise();
}
