#pragma once

#include <algorithm>
#include <cmath>
#include <string>

namespace platform {

// A point, size and rectangle in floating point, as the app's arithmetic is
// written in them. Which space a value lies in (points from the bottom left of
// the primary screen, window-server points from its top left, or image
// pixels) is said by whoever hands it over.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return std::min(x, x + width); }
    double maxX() const { return std::max(x, x + width); }
    double minY() const { return std::min(y, y + height); }
    double maxY() const { return std::max(y, y + height); }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    bool isEmpty() const { return width == 0 || height == 0; }
    // Half-open on the far edges: a point on the maximum x or y edge is outside.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    Rect intersection(const Rect& other) const;

    friend bool operator==(const Rect&, const Rect&) = default;
};

inline Rect Rect::intersection(const Rect& other) const {
    double left = std::max(minX(), other.minX());
    double top = std::max(minY(), other.minY());
    double right = std::min(maxX(), other.maxX());
    double bottom = std::min(maxY(), other.maxY());
    if (right <= left || bottom <= top) {
        return {};
    }
    return {left, top, right - left, bottom - top};
}

// The standard text forms: "(500.0, 750.0)" and "(100.0, 50.0, 800.0, 600.0)".
std::string describe(double value);
std::string describe(Point p);
std::string describe(Size s);
std::string describe(const Rect& r);

} // namespace platform
