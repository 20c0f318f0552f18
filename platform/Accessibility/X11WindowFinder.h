#pragma once

#include "platform/Accessibility/ElementLocator.h"

#include <memory>

namespace platform {

class AtspiBus;

// The client window under a point and what X11 says of it, read through the
// accessibility bus's X11 connection (so on the bus thread). The bare root,
// and a window typed _NET_WM_WINDOW_TYPE_DESKTOP, are the desktop.
class X11WindowFinder : public WindowFinder {
public:
    explicit X11WindowFinder(std::shared_ptr<AtspiBus> bus);

    std::optional<WindowUnderPoint> windowAt(Point rootPixel) override;

private:
    std::shared_ptr<AtspiBus> bus_;
};

} // namespace platform
