#pragma once

#include "CaptureTypeSelection/CaptureType.h"

#include "platform/Geometry/Geometry.h"
#include "platform/Shared/SharedData.h"

#include <cstdint>
#include <string>

// One screenshot step, made from an accepted click. Its picture travels as
// the PNG bytes that are uploaded: the recording encodes the enhanced
// screenshot on the task pool before it hands the step over, so a step that
// waits (for the demo, or for another try) costs its PNG and no more. Copies
// share the bytes.
struct ImageStepItem {
    platform::SharedData file;       // the enhanced screenshot, PNG-encoded
    std::int64_t width = 0;          // the screenshot's size in pixels
    std::int64_t height = 0;
    platform::Point clickPosition;   // image pixels from the top left, y down
    std::string clickElementType;    // "Static Text", "Button", ...; "-" without a role
    std::string clickElementValue;   // the element's label, else its type text
    std::int64_t eventStep = 0;
    CaptureType captureType;         // carried along; the upload takes nothing from it
};
