#pragma once

#include "platform/Accessibility/AXElement.h"
#include "platform/Geometry/Geometry.h"

#include <memory>

namespace platform {

// The desktop's accessibility service as the app asks it: the element shown
// at a position. May be called from any thread; it waits for the application
// under the point, bounded by the backend's time-outs.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // `serverPoint` is in window-server points (origin at the top left of the
    // primary screen, y down). Every point has an element (a window or the
    // desktop answers for itself); nothing only when the desktop cannot be
    // asked.
    virtual std::shared_ptr<AXElement> elementAtPosition(Point serverPoint) = 0;

    // The process's service; the entry point installs the live one. Until
    // then every lookup finds nothing.
    static Accessibility& shared();
    static std::shared_ptr<Accessibility> install(std::shared_ptr<Accessibility> accessibility);
};

} // namespace platform
