#pragma once

#include "platform/Accessibility/Accessibility.h"

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

class AtspiBus;
class ElementLocator;

// The desktop's AT-SPI accessibility tree, spoken to over its D-Bus bus from
// one thread of its own. Every call waits at most callTimeout, so an
// application that hangs costs a step no more than that; one lookup gives
// up after lookupBudget. The window under the point comes from X11.
//
// AT-SPI is spoken with libdbus directly rather than through libatspi:
// libatspi attaches the connections it opens to GLib's default main context,
// which Qt's event loop runs on the main thread, so its handlers would run on
// two threads at once.
class AtspiAccessibility : public Accessibility {
public:
    // Turns window-server points into root-window pixels.
    using RootFromServer = std::function<Point(Point serverPoint)>;

    struct Options {
        std::chrono::milliseconds callTimeout{250};
        std::chrono::milliseconds lookupBudget{1500};
    };

    explicit AtspiAccessibility(RootFromServer rootFromServer, Options options);
    explicit AtspiAccessibility(RootFromServer rootFromServer) : AtspiAccessibility(std::move(rootFromServer), Options{}) {}
    ~AtspiAccessibility() override;

    std::shared_ptr<AXElement> elementAtPosition(Point serverPoint) override;

private:
    RootFromServer rootFromServer_;
    std::shared_ptr<AtspiBus> bus_;
    std::unique_ptr<ElementLocator> locator_;
};

} // namespace platform
