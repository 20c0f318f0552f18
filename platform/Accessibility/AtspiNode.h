#pragma once

#include "platform/Accessibility/AccessibleNode.h"

#include <memory>

namespace platform {

class AtspiBus;

// The AT-SPI desktop: the registry's root object, whose children are the
// applications. It and every node reached from it read their object over the
// bus, on the bus's thread; a node caches what a lookup asks of it twice.
std::shared_ptr<AccessibleNode> atspiDesktop(std::shared_ptr<AtspiBus> bus);

} // namespace platform
