/*
 * Converts positions between root pixels, window-server points and AppKit points. Root to server
 * subtracts the primary screen's origin and divides by the scale; with the primary at (1920, 0)
 * and scale 2, root (2020, 100) becomes server (50, 50). AppKit flips y about the primary's height
 * in points.
 */
#include "platform/ScreenCapture/Coordinates.h"

namespace platform {

CoordinateSpace::CoordinateSpace(const Rect& primary, double scale)
    : primary_(primary), scale_(scale > 0 ? scale : 1.0) {}

Point CoordinateSpace::serverFromRoot(Point root) const {
    return {(root.x - primary_.x) / scale_, (root.y - primary_.y) / scale_};
}

Point CoordinateSpace::rootFromServer(Point server) const {
    return {server.x * scale_ + primary_.x, server.y * scale_ + primary_.y};
}

Rect CoordinateSpace::serverFromRoot(const Rect& root) const {
    Point origin = serverFromRoot(root.origin());
    return {origin.x, origin.y, root.width / scale_, root.height / scale_};
}

Rect CoordinateSpace::rootFromServer(const Rect& server) const {
    Point origin = rootFromServer(server.origin());
    return {origin.x, origin.y, server.width * scale_, server.height * scale_};
}

Rect CoordinateSpace::appKitFromServer(const Rect& server) const {
    // A rectangle flips by its far edge: with a 1080-point primary, a 100-high rect at y 0 gets y
    // 980.
    return {server.x, primaryHeight() - server.y - server.height, server.width, server.height};
}

Rect CoordinateSpace::serverFromAppKit(const Rect& appKit) const {
    return {appKit.x, primaryHeight() - appKit.y - appKit.height, appKit.width, appKit.height};
}

} // namespace platform
