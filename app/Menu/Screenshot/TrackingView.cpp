/*
 * Drives one screen's selection overlay. Left-button press, move and release build a normalised
 * rectangle in rectangleFrame_, and a click selects the whole screen under the pointer instead. A
 * finished selection either waits through the delay counter or goes straight to the capture sound,
 * the flash and captureSelection. Escape is watched application-wide by an event filter that is
 * installed on show and removed on hide, on destruction and before a capture or cancel. Callbacks
 * from MouseTrackingView, the count observer and the timers hold a QPointer, so they do nothing
 * once the widget is gone. capture_ does the capture itself, and its hasEnded stops any later
 * capture or cancel.
 */
#include "Menu/Screenshot/TrackingView.h"

#include "Input/MouseTrackingView.h"
#include "Shared/ScreenEnvironment.h"
#include "Styles/Assets.h"
#include "Styles/Fonts.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/ScreenCapture/ScreenCapture.h"

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// The rectangle spanned by two corners given in any order: a=(10,40) and b=(4,12) give origin
// (4,12) and size 6×28.
platform::Rect normalised(platform::Point a, platform::Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

// How far a press may move and still count as a click (points).
constexpr double clickTolerance = 4;

// The least room between the hint and the overlay's edge (points).
constexpr double toolTipMargin = 8;

// Truncates toward zero, so a delay of 3.5 s resets the count to 3.
int wholeSeconds(double seconds) {
    return static_cast<int>(seconds);
}

QString text(const char* key, const char* fallback) {
    return QString::fromStdString(platform::Bundle::main().localizedString(key, fallback));
}

} // namespace

TrackingView::TrackingView(const ScreenEnvironment&, std::shared_ptr<TrackingViewModel> viewModel,
                           double waitToTakeScreenshot, int windowNumber, int screenNumber, Completion completion,
                           QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      waitToTakeScreenshot_(waitToTakeScreenshot),
      windowNumber_(windowNumber),
      screenNumber_(screenNumber),
      capture_(SelectionCapture::make(viewModel_, std::move(completion))) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callbacks capture a QPointer rather than this, because they may fire after the widget is
    // destroyed; then they do nothing.
    QPointer<TrackingView> self(this);
    mouseTracking_ = new MouseTrackingView(
        windowNumber, screenNumber,
        [self](platform::Point location) {
            if (self) {
                self->mouseLocation_ = location;
                self->update();
            }
        },
        [self](bool owns) {
            if (self) {
                // While this is false, the hint is not drawn and updateSelection ignores drags.
                self->shouldOwnToolTip_ = owns;
                self->update();
            }
        },
        this);
    layout->addWidget(mouseTracking_);
    // Every change of the count repaints, so the counter circle shows the new number;
    // countObserver_ keeps the subscription.
    countObserver_ = viewModel_->countDown().subscribe([self](const int&) {
        if (self) {
            self->update();
        }
    });
}

TrackingView::~TrackingView() {
    removeEscapeMonitor();
}

void TrackingView::setBackdrop(QImage picture) {
    backdrop_ = std::move(picture);
    update();
}

// ---- coming on screen -------------------------------------------------------

void TrackingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // This runs on every show: hideEvent removed the filter, so it has to be installed again here.
    prepareOverlay();
}

void TrackingView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    removeEscapeMonitor();
}

void TrackingView::prepareOverlay() {
    setCursor(Qt::CrossCursor);
    placeToolTipAtPointer();
    installEscapeMonitor();
}

platform::Point TrackingView::globalPointer() const {
    const QPoint root = QCursor::pos();
    // QCursor::pos is in the window system's root coordinates. The converted AppKit points are
    // what placeToolTip and captureScreenUnderPointer expect.
    return platform::ScreenCapture::shared().coordinateSpace().appKitFromRoot(platform::Point{double(root.x()), double(root.y())});
}

void TrackingView::placeToolTipAtPointer() {
    placeToolTip(globalPointer());
}

void TrackingView::placeToolTip(platform::Point pointer) {
    // The overlay covers its own screen: the pointer is taken relative to
    // that screen (the main screen only when the overlay's is not known).
    std::optional<platform::Screen> screen = TrackingViewModel::overlayScreen(screenNumber_);
    if (!screen) {
        screen = platform::ScreenCapture::shared().mainScreen();
    }
    if (!screen) {
        return;
    }
    const platform::Rect frame = screen->frame;
    // AppKit y grows upward from the screen's bottom and the overlay's y grows downward, hence the
    // flip. With frame (1440, 0, 1920, 1080), a pointer at (1500, 1000) becomes (60, 80).
    mouseLocation_ = {pointer.x - frame.x, frame.y + frame.height - pointer.y};
    update();
}

// Escape in any of the application's windows cancels every overlay: each
// overlay watches the application's key presses itself and passes them on.
void TrackingView::installEscapeMonitor() {
    // The flag keeps repeated show events from installing the filter more than once.
    if (!escapeMonitorInstalled_) {
        escapeMonitorInstalled_ = true;
        QCoreApplication::instance()->installEventFilter(this);
    }
}

void TrackingView::removeEscapeMonitor() {
    if (escapeMonitorInstalled_) {
        escapeMonitorInstalled_ = false;
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool TrackingView::eventFilter(QObject* watched, QEvent* event) {
    // Every key press in the application passes through here. Escape cancels, and the base class's
    // answer is returned in every case.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelScreenshot();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- gestures ---------------------------------------------------------------

void TrackingView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // pressPoint_ marks a left press in progress; moves and releases without it are ignored.
    pressPoint_ = event->position();
    // A drag reports its first change where the button goes down.
    updateSelection({pressPoint_->x(), pressPoint_->y()});
}

void TrackingView::mouseMoveEvent(QMouseEvent* event) {
    if (pressPoint_ && (event->buttons() & Qt::LeftButton)) {
        updateSelection({event->position().x(), event->position().y()});
    }
}

void TrackingView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressPoint_) {
        return;
    }
    const QPointF moved = event->position() - *pressPoint_;
    pressPoint_.reset();
    // A press and release that barely moved is a click: the drag it began
    // ends without a size, and the click takes the whole screen.
    if (moved.manhattanLength() < clickTolerance) {
        // A zero size clears the drag that the press began. captureScreenUnderPointer then sets
        // its own selection. For example, a movement of (2,1) has a Manhattan length of 3, which
        // is below 4, so it counts as a click.
        finishSelection({0, 0});
        captureScreenUnderPointer(globalPointer());
        return;
    }
    // A purely horizontal or vertical drag has a zero dimension, so finishSelection treats it as
    // selecting nothing.
    finishSelection({moved.x(), moved.y()});
}

void TrackingView::updateSelection(platform::Point location) {
    // No selection is made while the counter shows or while this overlay does not own the hint.
    if (delayCounterIsVisible_ || !shouldOwnToolTip_) {
        return;
    }
    // The first update of a drag fixes its anchor; later updates move only the current corner.
    if (!isDragging_) {
        dragStartingPoint_ = location;
        isDragging_ = true;
    }
    dragCurrentPoint_ = location;
    mouseLocation_ = location;
    if (dragStartingPoint_ && dragCurrentPoint_) {
        rectangleFrame_ = normalised(*dragStartingPoint_, *dragCurrentPoint_);
    }
    update();
}

void TrackingView::finishSelection(platform::Size translation) {
    // NaN or zero in either dimension means the drag enclosed no area.
    if (std::isnan(translation.height) || translation.height == 0 || std::isnan(translation.width) ||
        translation.width == 0) {
        // A drag without an area selects nothing; the next drag starts
        // afresh where its button goes down (not from this drag's start).
        if (!delayCounterIsVisible_) {
            // While the counter shows, the selection being counted down is left intact.
            isDragging_ = false;
            dragStartingPoint_.reset();
            dragCurrentPoint_.reset();
            rectangleFrame_.reset();
            update();
        }
        return;
    }
    unsetCursor();
    // With a delay, the counter appears on the next main-queue turn. The sound then comes from the
    // model's last tick, and the capture from countDownFinished.
    if (waitToTakeScreenshot_ > 0) {
        QPointer<TrackingView> self(this);
        platform::Dispatch::main().async([self] {
            if (self) {
                self->showDelayCounter();
            }
        });
        return;
    }
    // The flash keeps toggling this flag on each tick, which switches the outline on and off; it
    // ends false after the third tick.
    isDragging_ = !isDragging_;
    viewModel_->playCaptureSound();
    startFlash();
    captureSelection();
}

void TrackingView::captureScreenUnderPointer(platform::Point pointer) {
    std::optional<platform::Screen> under;
    // Takes the first screen whose frame contains the pointer, in AppKit points.
    for (const auto& screen : platform::ScreenCapture::shared().screens()) {
        if (screen.frame.contains(pointer)) {
            under = screen;
            break;
        }
    }
    if (!under || delayCounterIsVisible_) {
        return;
    }
    const auto number = under->deviceDescription.screenNumber;
    // Only the overlay whose own screen was clicked goes on; a screen without a number is ignored.
    if (!number || *number != screenNumber_) {
        return;
    }
    isDragging_ = true;
    // The whole screen, in the overlay's coordinates, which start at the screen's top left.
    rectangleFrame_ = platform::Rect{0, 0, under->frame.width, under->frame.height};
    if (waitToTakeScreenshot_ > 0) {
        // A click shows the counter at once, centred on the screen: (960, 540) for a 1920×1080
        // screen. Because isDragging_ is already true, updateCounter starts the count.
        delayCounterIsVisible_ = true;
        counterPosition_ = {rectangleFrame_->width / 2, rectangleFrame_->height / 2};
        updateCounter();
        return;
    }
    viewModel_->playCaptureSound();
    startFlash();
    captureSelection();
}

// ---- the delay --------------------------------------------------------------

void TrackingView::showDelayCounter() {
    delayCounterIsVisible_ = true;
    // A drag's counter sits on the selection's top-left corner.
    counterPosition_ = rectangleFrame_ ? rectangleFrame_->origin() : platform::Point{};
    updateCounter();
}

// The counter starts its count when it comes on screen (it shows only with
// a selection).
void TrackingView::updateCounter() {
    const bool shows = isDragging_ && delayCounterIsVisible_;
    // counterStarted_ allows one start per showing. It resets when the counter hides, so a later
    // showing counts again.
    if (shows && !counterStarted_) {
        counterStarted_ = true;
        startCountDown();
    } else if (!delayCounterIsVisible_) {
        counterStarted_ = false;
    }
    update();
}

void TrackingView::startCountDown() {
    // A timer already counting is stopped first: two would each end the
    // count and take two captures.
    viewModel_->stopTimer();
    QPointer<TrackingView> self(this);
    std::weak_ptr<TrackingViewModel> model = viewModel_;
    // The timer is stored in the model, so the model's stopTimer (at the count's end or on cancel)
    // stops it. The weak model reference and the QPointer turn ticks after either object is gone
    // into no-ops.
    viewModel_->timer() = platform::Dispatch::main().scheduleRepeating(std::chrono::seconds(1), [model, self] {
        TrackingViewModel::countDownTick(model, [self] {
            if (self) {
                self->countDownFinished();
            }
        });
    });
}

void TrackingView::countDownFinished() {
    // The counter is hidden before the capture, and the count is queued back to the whole-second
    // delay.
    delayCounterIsVisible_ = false;
    isDragging_ = false;
    updateCounter();
    viewModel_->resetCountDown(wholeSeconds(waitToTakeScreenshot_));
    startFlash();
    captureSelection();
}

// ---- the flash --------------------------------------------------------------

void TrackingView::startFlash() {
    // Counting starts from zero, so the flash always runs three ticks of 130 ms, about 0.39 s.
    flashTicks_ = 0;
    QPointer<TrackingView> self(this);
    flashTimer_ = platform::Dispatch::main().scheduleRepeating(
        std::chrono::milliseconds(static_cast<int>(flashInterval * 1000)), [self] {
            if (self) {
                self->flashSelection();
            }
        });
}

void TrackingView::flashSelection() {
    isDragging_ = !isDragging_;
    ++flashTicks_;
    // The third tick clears flashTimer_, so isFlashing turns false and the outline stays off.
    if (flashTicks_ >= 3) {
        // Dropping the timer from inside its own tick is safe: the handle
        // only cancels it.
        auto finished = std::move(flashTimer_);
        finished->cancel();
        isDragging_ = false;
    }
    update();
}

// ---- the capture ------------------------------------------------------------

void TrackingView::captureSelection() {
    // A capture or cancel has already happened, so a repeated finish or click does nothing.
    if (capture_->hasEnded()) {
        return;
    }
    setCursor(Qt::ArrowCursor);
    mouseTracking_->setCursor(Qt::ArrowCursor);
    // The Escape filter is removed first, so Escape no longer cancels once the capture has begun.
    removeEscapeMonitor();
    // An empty rectangleFrame_ is passed as is; SelectionCapture ends that case through its
    // failure path.
    capture_->capture(screenNumber_, rectangleFrame_);
}

void TrackingView::deliverCapture(TrackingViewModel::Result result) {
    capture_->deliver(std::move(result));
}

void TrackingView::cancelScreenshot() {
    if (capture_->hasEnded()) {
        return;
    }
    setCursor(Qt::ArrowCursor);
    isDragging_ = false;
    delayCounterIsVisible_ = false;
    updateCounter();
    // Stopping the timer keeps a running count from reaching countDownFinished and capturing after
    // the cancel.
    viewModel_->stopTimer();
    viewModel_->resetCountDown(wholeSeconds(waitToTakeScreenshot_));
    removeEscapeMonitor();
    capture_->cancel();
}

// ---- drawing ----------------------------------------------------------------

QRectF TrackingView::selectionRect() const {
    // Without a selection this is an empty rectangle at the origin.
    const platform::Rect frame = rectangleFrame_.value_or(platform::Rect{});
    return {frame.x, frame.y, frame.width, frame.height};
}

QRectF TrackingView::counterRect() const {
    QFont font = Font::content(20, QFont::Bold);
    const QFontMetricsF metrics(font);
    const QString number = QString::number(viewModel_->countDown().get());
    // The side is the larger of the number's width and the line height, plus 15 points on each
    // side; a 24-point-high line gives 54.
    const double side = std::max(metrics.horizontalAdvance(number), metrics.height()) + 2 * 15;
    return {counterPosition_.x - side / 2, counterPosition_.y - side / 2, side, side};
}

QRectF TrackingView::toolTipRect() const {
    const QFontMetricsF metrics(Font::content(13));
    const QString tip = text("screenshot.tool.tip", "Drag to select an area, or click to take the whole screen");
    const double width = metrics.horizontalAdvance(tip) + 2 * 16;
    const double height = metrics.height() + 2 * 8;
    // The hint is centred 125 points right of and 25 points below the pointer.
    QRectF frame(mouseLocation_.x + 125 - width / 2, mouseLocation_.y + 25 - height / 2, width, height);
    // Kept clear of the overlay's edges: beyond them lies another screen,
    // or nothing, and the hint would be cut there.
    const QRectF area = QRectF(rect()).adjusted(toolTipMargin, toolTipMargin, -toolTipMargin, -toolTipMargin);
    // std::clamp needs its lower bound no greater than its upper bound, so the hint is only moved
    // when it fits. For an overlay 1920 wide and a hint 300 wide, the area spans 8 to 1912, and a
    // left edge of 1800 becomes 1612.
    if (area.width() >= width) {
        frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() - width));
    }
    if (area.height() >= height) {
        frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() - height));
    }
    return frame;
}

platform::Rect TrackingView::toolTipFrame() const {
    const QRectF frame = toolTipRect();
    return {frame.x(), frame.y(), frame.width(), frame.height()};
}

void TrackingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!backdrop_.isNull()) {
        // What lies beneath, dimmed, where the window system cannot show it.
        painter.drawImage(rect(), backdrop_);
        // Dims the picture with black at alpha 77 of 255, about 30 %.
        painter.fillRect(rect(), QColor(0, 0, 0, 77));
    }

    // The flash toggles isDragging_, so the outline and counter are drawn only on the ticks where
    // it is true.
    if (isDragging_) {
        const QRectF selection = selectionRect();
        QPainterPath outline;
        outline.addRoundedRect(selection, 8, 8);
        QColor area = ColorResource::screenshotArea();
        // The tint uses a tenth of the colour's own alpha.
        area.setAlphaF(area.alphaF() * 0.1);
        if (backdrop_.isNull()) {
            painter.fillPath(outline, area);
        } else {
            // Over the dimmed picture, the selection shows the screen as it is.
            painter.save();
            painter.setClipPath(outline);
            painter.drawImage(rect(), backdrop_);
            painter.fillPath(outline, area);
            painter.restore();
        }
        painter.setPen(QPen(ColorResource::screenshotBorder(), 0.85));
        painter.drawPath(outline);

        // The counter is drawn only while a selection is being drawn.
        if (delayCounterIsVisible_) {
            const QRectF circle = counterRect();
            painter.setPen(Qt::NoPen);
            painter.setBrush(ColorResource::brandDefault());
            painter.drawEllipse(circle);
            QFont font = Font::content(20, QFont::Bold);
            font.setStyleHint(QFont::Monospace);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(circle, Qt::AlignCenter, QString::number(viewModel_->countDown().get()));
        }
    }

    if (shouldOwnToolTip_) {
        const QRectF tip = toolTipRect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 128));
        painter.drawRoundedRect(tip, tip.height() / 2, tip.height() / 2);
        painter.setFont(Font::content(13));
        painter.setPen(Qt::white);
        painter.drawText(tip, Qt::AlignCenter,
                         text("screenshot.tool.tip", "Drag to select an area, or click to take the whole screen"));
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 26), 1));
    // A half-pixel inset puts the 1-pixel border on the widget's outermost pixels instead of
    // straddling its edge.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
