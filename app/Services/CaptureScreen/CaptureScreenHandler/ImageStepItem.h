#pragma once

#include "CaptureTypeSelection/CaptureType.h"

#include "platform/Geometry/Geometry.h"
#include "platform/Imaging/Image.h"

#include <cstdint>
#include <string>

// One screenshot step, made from an accepted click. Copies share the image's
// pixels.
struct ImageStepItem {
    platform::Image file;            // the enhanced screenshot
    platform::Point clickPosition;   // image pixels from the top left, y down
    std::string clickElementType;    // "Static Text", "Button", ...; "-" without a role
    std::string clickElementValue;   // the element's label, else its type text
    std::int64_t eventStep = 0;
    CaptureType captureType;         // carried along; the upload takes nothing from it
};
