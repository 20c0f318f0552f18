#pragma once

#include "platform/Geometry/Geometry.h"
#include "platform/ScreenCapture/ScreenCapture.h"

#include <QImage>

#include <functional>

// The windows the app lays over other applications (the countdown, the
// screenshot overlays) are translucent: they dim what lies beneath them.
// Only a compositing manager shows what lies beneath a translucent window;
// without one the window system draws it as a black sheet. Such a window
// then shows a picture of what it covers instead, taken just before it
// appears and once the app's own windows are gone (they would be in the
// picture, and are gone by the time the window shows).
namespace ScreenBackdrop {

// True when translucent windows show what lies beneath them.
bool translucencyShows();

// Hides the app's windows, then takes a picture of the source: a display
// (the whole of it) or a window (its own pixels, whatever covers it). `done`
// gets it on the main thread, never inside this call: a null image when
// none could be taken.
void take(const platform::CaptureSource& source, std::function<void(QImage)> done);

// The part of a display's picture that lies under `area`, as an image of
// `size`: the display's frame and `area` are in the same points, and what of
// `area` lies off the display stays black.
QImage cropToArea(const QImage& displayPicture, const platform::Rect& displayFrame, const platform::Rect& area,
                  QSize size);

} // namespace ScreenBackdrop
