#pragma once

#include "platform/ScreenCapture/ShareableContent.h"

#include <functional>
#include <string>

// A capture display's identifier: its number as locale number text (digit
// groups included), the same text as Display::id().
std::string scDisplayIdentifier(const platform::ShareableDisplay& display);

// Handles a shareable-content answer for a recording of the main display:
// calls the completion with the first listed display when that display is the
// one the main screen shows. An error is reported; in every other case the
// completion is not called.
void fetchMainDisplay(const platform::ShareableContentAnswer& answer,
                      const std::function<void(const platform::ShareableDisplay&)>& completion);
