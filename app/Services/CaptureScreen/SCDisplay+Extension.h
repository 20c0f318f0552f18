#pragma once

#include "platform/ScreenCapture/ShareableContent.h"

#include <functional>

// Handles a shareable-content answer for a recording of the main display:
// calls the completion with the first listed display when that display is the
// one the main screen shows. An error is reported; in every other case the
// completion is not called.
void fetchMainDisplay(const platform::ShareableContentAnswer& answer,
                      const std::function<void(const platform::ShareableDisplay&)>& completion);
