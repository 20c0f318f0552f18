#pragma once

#include "platform/Geometry/Geometry.h"

namespace platform {

// The three spaces a position on the desktop is given in, and the arithmetic
// between them:
//  - root pixels: X11's root window, device pixels, origin at the root's top
//    left, y down;
//  - window-server points: points, origin at the top left of the primary
//    screen, y down;
//  - AppKit points: points, origin at the bottom left of the primary screen,
//    y up.
// A point is `scale` device pixels wide on every screen (X11 has one scale
// for the whole desktop).
class CoordinateSpace {
public:
    // Identity: scale 1, the primary screen at the root's origin and 0 high.
    CoordinateSpace() = default;
    // `primary` is the primary screen's rectangle in root pixels.
    CoordinateSpace(const Rect& primary, double scale);

    double scale() const { return scale_; }
    // The primary screen's height in points.
    double primaryHeight() const { return primary_.height / scale_; }

    Point serverFromRoot(Point root) const;
    Point rootFromServer(Point server) const;
    Rect serverFromRoot(const Rect& root) const;
    Rect rootFromServer(const Rect& server) const;

    Point appKitFromServer(Point server) const { return {server.x, primaryHeight() - server.y}; }
    Point serverFromAppKit(Point appKit) const { return {appKit.x, primaryHeight() - appKit.y}; }
    Rect appKitFromServer(const Rect& server) const;
    Rect serverFromAppKit(const Rect& appKit) const;

    Point appKitFromRoot(Point root) const { return appKitFromServer(serverFromRoot(root)); }
    Point rootFromAppKit(Point appKit) const { return rootFromServer(serverFromAppKit(appKit)); }
    Rect appKitFromRoot(const Rect& root) const { return appKitFromServer(serverFromRoot(root)); }
    Rect rootFromAppKit(const Rect& appKit) const { return rootFromServer(serverFromAppKit(appKit)); }

private:
    Rect primary_;
    double scale_ = 1.0;
};

} // namespace platform
