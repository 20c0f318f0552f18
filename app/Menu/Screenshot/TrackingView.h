#pragma once

#include "Menu/Screenshot/SelectionCapture.h"
#include "Menu/Screenshot/TrackingViewModel.h"

#include "platform/Geometry/Geometry.h"
#include "platform/Observable/Subject.h"
#include "platform/ScreenCapture/Screen.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct ScreenEnvironment;
class MouseTrackingView;

// The selection overlay of one screen in the single-screenshot flow: drag a
// rectangle, or click to take the whole screen; after the delay (if any) the
// capture sound plays, the selection flashes, the application hides, the
// upload is announced ("screenshot.uploading") and the region of this screen
// is captured, enhanced and handed to the completion as PNG bytes. Escape
// (in any overlay) cancels: the completion gets nothing and
// "screenshot.done" is posted, as on every failed capture. The widget holds
// the gestures, the delay, the flash and the drawing; the capture itself, and
// the one answer it hands over, is its SelectionCapture's.
//
// Coordinates are the overlay's own: points from its top left, which are the
// screen's own point coordinates since the overlay covers the whole screen.
//
// Threads: everything here runs on the main thread except the capture's
// answer: the completion gets the bytes (or nothing after a failed capture)
// on a capture worker thread, and nothing on the main thread after Escape.
class TrackingView : public QWidget {
    Q_OBJECT
public:
    using Completion = SelectionCapture::Completion;

    TrackingView(const ScreenEnvironment& environment, std::shared_ptr<TrackingViewModel> viewModel,
                 double waitToTakeScreenshot, int windowNumber, int screenNumber, Completion completion,
                 QWidget* parent = nullptr);
    ~TrackingView() override;

    // A picture of the screen to show, dimmed, behind the selection where
    // the window system cannot show what lies under a translucent window.
    void setBackdrop(QImage picture);

    // State, for the overlay's host and tests.
    platform::Point mouseLocation() const { return mouseLocation_; }
    std::optional<platform::Rect> rectangleFrame() const { return rectangleFrame_; }
    std::optional<platform::Point> dragStartingPoint() const { return dragStartingPoint_; }
    std::optional<platform::Point> dragCurrentPoint() const { return dragCurrentPoint_; }
    bool isDragging() const { return isDragging_; }
    bool delayCounterIsVisible() const { return delayCounterIsVisible_; }
    platform::Point counterPosition() const { return counterPosition_; }
    bool shouldOwnToolTip() const { return shouldOwnToolTip_; }
    TrackingViewModel& viewModel() { return *viewModel_; }
    double waitToTakeScreenshot() const { return waitToTakeScreenshot_; }
    int windowNumber() const { return windowNumber_; }
    int screenNumber() const { return screenNumber_; }

    // The gestures and steps of the flow, each as the user's input drives it.
    void prepareOverlay();
    void placeToolTipAtPointer();
    // Places the hint for a global pointer position (AppKit points): the
    // pointer in this overlay's own coordinates, which lie outside the
    // overlay when the pointer is on another screen.
    void placeToolTip(platform::Point globalPointer);
    // Where the hint is drawn (overlay coordinates): beside mouseLocation,
    // moved as little as needed to lie wholly inside this overlay, so every
    // overlay shows it whole, whichever screen holds the pointer.
    platform::Rect toolTipFrame() const;
    void updateSelection(platform::Point location);
    // `translation` is the drag's whole movement, from its start.
    void finishSelection(platform::Size translation);
    // A click: the whole screen under the global pointer (AppKit points).
    void captureScreenUnderPointer(platform::Point globalPointer);
    void showDelayCounter();
    void startCountDown();
    void countDownFinished();
    void captureSelection();
    void cancelScreenshot();
    // The result of the enhancement; any thread.
    void deliverCapture(TrackingViewModel::Result result);

    // Why a capture ends without an image before the screen is grabbed.
    using CaptureError = SelectionCapture::CaptureError;

    // The selection flash's tick (0.13 s), and whether it runs.
    void flashSelection();
    bool isFlashing() const { return flashTimer_ != nullptr; }

    static constexpr double flashInterval = 0.13;
    static constexpr int escapeKeyCode = 53;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startFlash();
    void installEscapeMonitor();
    void removeEscapeMonitor();
    void updateCounter();
    platform::Point globalPointer() const;
    QRectF selectionRect() const;
    QRectF counterRect() const;
    QRectF toolTipRect() const;

    std::shared_ptr<TrackingViewModel> viewModel_;
    double waitToTakeScreenshot_;
    int windowNumber_;
    int screenNumber_;
    // The capture that ends the screenshot; its answer may outlive the view.
    std::shared_ptr<SelectionCapture> capture_;

    platform::Point mouseLocation_;
    std::optional<platform::Rect> rectangleFrame_;
    std::optional<platform::Point> dragStartingPoint_;
    std::optional<platform::Point> dragCurrentPoint_;
    bool isDragging_ = false;
    bool delayCounterIsVisible_ = false;
    platform::Point counterPosition_;
    bool shouldOwnToolTip_ = true;

    MouseTrackingView* mouseTracking_ = nullptr;
    QImage backdrop_;
    std::optional<QPointF> pressPoint_;
    bool escapeMonitorInstalled_ = false;
    bool counterStarted_ = false;
    std::unique_ptr<platform::RepeatingTimer> flashTimer_;
    int flashTicks_ = 0;
    platform::ObserverToken countObserver_;
};
