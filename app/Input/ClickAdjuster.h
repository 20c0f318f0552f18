#pragma once

#include "CaptureTypeSelection/CaptureType.h"

#include "platform/Geometry/Geometry.h"
#include "platform/ScreenCapture/ShareableContent.h"

// Turns a click (points, origin at the bottom left of the primary screen)
// into pixels of the screenshot of a window or a display, measured from the
// image's top left.
class ClickAdjuster {
public:
    virtual ~ClickAdjuster() = default;
    virtual platform::Point windowClickPosition(const platform::ShareableWindow& window, platform::Point click,
                                                double imageWidth, double imageHeight) = 0;
    virtual platform::Point displayClickPosition(const Display& display, platform::Point click, double imageWidth,
                                                 double imageHeight) = 0;
};
