#include "platform/Accessibility/Accessibility.h"

#include <mutex>

namespace platform {
namespace {

class NoAccessibility : public Accessibility {
public:
    std::shared_ptr<AXElement> elementAtPosition(Point) override { return nullptr; }
};

std::mutex& accessibilityMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Accessibility>& sharedAccessibility() {
    static std::shared_ptr<Accessibility> accessibility = std::make_shared<NoAccessibility>();
    return accessibility;
}

} // namespace

Accessibility& Accessibility::shared() {
    std::lock_guard lock(accessibilityMutex());
    return *sharedAccessibility();
}

std::shared_ptr<Accessibility> Accessibility::install(std::shared_ptr<Accessibility> accessibility) {
    std::lock_guard lock(accessibilityMutex());
    std::swap(sharedAccessibility(), accessibility);
    return accessibility;
}

} // namespace platform
