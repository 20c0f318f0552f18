#include "platform/Accessibility/AtspiAccessibility.h"

#include "platform/Accessibility/AtspiBus.h"
#include "platform/Accessibility/AtspiNode.h"
#include "platform/Accessibility/ElementLocator.h"
#include "platform/Accessibility/X11WindowFinder.h"

#include <utility>

namespace platform {

AtspiAccessibility::AtspiAccessibility(RootFromServer rootFromServer, Options options)
    : rootFromServer_(std::move(rootFromServer)), bus_(std::make_shared<AtspiBus>(options.callTimeout)) {
    auto bus = bus_;
    locator_ = std::make_unique<ElementLocator>([bus] { return atspiDesktop(bus); },
                                                std::make_shared<X11WindowFinder>(bus), options.lookupBudget);
}

AtspiAccessibility::~AtspiAccessibility() = default;

std::shared_ptr<AXElement> AtspiAccessibility::elementAtPosition(Point serverPoint) {
    Point root = rootFromServer_ ? rootFromServer_(serverPoint) : serverPoint;
    return bus_->run<std::shared_ptr<AXElement>>([this, root] {
        bus_->beginLookup();
        return locator_->elementAt(root);
    });
}

} // namespace platform
