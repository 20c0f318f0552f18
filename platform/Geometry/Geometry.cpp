/*
 * Turns numbers, points, sizes and rectangles into text: a whole number under 1e15 in magnitude
 * prints with one decimal, any other value with the fewest significant digits that parse back
 * equal, and composite values join their parts' texts in parentheses.
 */
#include "platform/Geometry/Geometry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform {

std::string describe(double value) {
    // Shortest text that reads back to the same value, always with a decimal
    // point: 2.0, 0.5, 1.3333333333333333.
    char buffer[64];
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
        return buffer;
    }
    // Seventeen digits read back any finite double exactly, so the loop stops by then; NaN never
    // compares equal and keeps the 17-digit text.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) {
            break;
        }
    }
    return buffer;
}

std::string describe(Point p) { return "(" + describe(p.x) + ", " + describe(p.y) + ")"; }

std::string describe(Size s) { return "(" + describe(s.width) + ", " + describe(s.height) + ")"; }

std::string describe(const Rect& r) {
    return "(" + describe(r.x) + ", " + describe(r.y) + ", " + describe(r.width) + ", " + describe(r.height) + ")";
}

} // namespace platform
