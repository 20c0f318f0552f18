#pragma once

#include "Input/AccessibilityElementReader.h"

#include "platform/Geometry/Geometry.h"

#include <optional>

// The role and label of the element at a point of the window-server space
// (points, origin at the top left of the primary screen, y down); nothing
// when nothing could be asked (no accessibility service, or the window
// system out of reach). Prints the element's type ("-" when nothing). Waits for the
// application under the point: call it off the main thread.
std::optional<RoleAndLabel> accessibilityElement(platform::Point at);
