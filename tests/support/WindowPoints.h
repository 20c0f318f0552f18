#pragma once

#include "platform/Geometry/Geometry.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class X11Connection;
}

namespace testing_support {

// The points a lookup test window prints: lines "POINT <name> <x> <y>" in
// root pixels or "POINT <name> <x> <y> <window>" in pixels of that X window,
// turned into root pixels in the order printed. A point whose window has no
// geometry any more is nothing. Other lines are passed over.
std::vector<std::pair<std::string, std::optional<platform::Point>>> windowPoints(const std::string& lines,
                                                                                 platform::X11Connection& x11);

} // namespace testing_support
