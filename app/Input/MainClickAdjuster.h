#pragma once

#include "Input/ClickAdjuster.h"

// The click conversion of a recording. Keeps no state; reads the live window
// list and screens on the calling thread.
class MainClickAdjuster : public ClickAdjuster {
public:
    platform::Point windowClickPosition(const platform::ShareableWindow& window, platform::Point click,
                                        double imageWidth, double imageHeight) override;
    platform::Point displayClickPosition(const Display& display, platform::Point click, double imageWidth,
                                         double imageHeight) override;
};
