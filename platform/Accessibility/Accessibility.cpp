#include "platform/Accessibility/Accessibility.h"

#include "platform/Shared/InstalledInstance.h"

namespace platform {
namespace {

class NoAccessibility : public Accessibility {
public:
    std::shared_ptr<AXElement> elementAtPosition(Point) override { return nullptr; }
};

InstalledInstance<Accessibility>& sharedAccessibility() {
    static auto* instance = new InstalledInstance<Accessibility>(std::make_shared<NoAccessibility>());
    return *instance;
}

} // namespace

Accessibility& Accessibility::shared() {
    return sharedAccessibility().get();
}

std::shared_ptr<Accessibility> Accessibility::install(std::shared_ptr<Accessibility> accessibility) {
    return sharedAccessibility().install(std::move(accessibility));
}

} // namespace platform
