/*
 * Turns a child's printed "POINT" lines into named root-pixel points, resolving window-relative
 * ones through X11Connection::rootGeometry at the time of the call.
 */
#include "support/WindowPoints.h"

#include "platform/X11/X11Connection.h"

#include <cstdint>
#include <sstream>

namespace testing_support {

std::vector<std::pair<std::string, std::optional<platform::Point>>> windowPoints(const std::string& lines,
                                                                                 platform::X11Connection& x11) {
    std::vector<std::pair<std::string, std::optional<platform::Point>>> points;
    std::istringstream input(lines);
    std::string line;
    while (std::getline(input, line)) {
        std::istringstream fields(line);
        std::string word, name;
        double x = 0, y = 0;
        std::uint32_t window = 0;
        // A line is skipped unless it starts with the word POINT followed by a name and two
        // numbers.
        if (!(fields >> word >> name >> x >> y) || word != "POINT") {
            continue;
        }
        std::optional<platform::Point> origin = platform::Point{};
        // A fifth field makes the point window-relative. If that window has no root geometry, the
        // origin becomes std::nullopt and the entry keeps its name with no point.
        if (fields >> window) {
            auto geometry = x11.rootGeometry(window);
            origin = geometry ? std::optional(geometry->origin()) : std::nullopt;
        }
        // A window-relative point (5, 7) in a window whose origin is (100, 200) becomes (105,
        // 207). Without a window the origin is (0, 0) and the point is kept as printed.
        points.emplace_back(name, origin ? std::optional(platform::Point{origin->x + x, origin->y + y}) : std::nullopt);
    }
    return points;
}

} // namespace testing_support
