#pragma once

#include <cstdint>

#include "Menu/Screenshot/TrackingView.h"

#include "platform/ScreenCapture/Screen.h"

#include <QWidget>

#include <memory>

struct ScreenEnvironment;

// The borderless window that lays one TrackingView over exactly one screen,
// above everything (override-redirect: no window manager moves, frames or
// stacks it). Under a compositing manager it is translucent; without one a
// translucent window shows as a black sheet, so the overlay shows a picture
// of the screen, taken before it appears, dimmed, behind the selection (the
// capture itself still grabs the live screen once the overlays are gone).
//
// show() returns at once; without a compositor the window appears once the
// screen's picture has arrived.
class ScreenshotOverlayWindow : public QWidget {
    Q_OBJECT
public:
    ScreenshotOverlayWindow(const ScreenEnvironment& environment, const platform::Screen& screen,
                            std::shared_ptr<TrackingViewModel> viewModel, double waitToTakeScreenshot,
                            TrackingView::Completion completion);

    TrackingView* trackingView() const { return trackingView_; }
    const platform::Screen& screen() const { return screen_; }
    // The screen's rectangle in the window system's device-independent
    // pixels (origin at the top left of the desktop).
    QRect screenGeometry() const;

    // Shows the overlay (without a compositor: after the app's windows are
    // gone and the backdrop picture is taken).
    void present();

private:
    void showCovering();

    platform::Screen screen_;
    TrackingView* trackingView_ = nullptr;
};
