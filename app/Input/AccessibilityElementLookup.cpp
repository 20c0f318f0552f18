/*
 * Asks the accessibility service for the element under a point, prints its type and returns its
 * role and label.
 */
#include "Input/AccessibilityElementLookup.h"

#include "platform/Accessibility/Accessibility.h"
#include "platform/Console/Console.h"

std::optional<RoleAndLabel> accessibilityElement(platform::Point at) {
    // The lookup takes single-precision coordinates.
    platform::Point point{static_cast<float>(at.x), static_cast<float>(at.y)};
    auto element = platform::Accessibility::shared().elementAtPosition(point);
    // When nothing is found, it prints the unknown element's type and returns nothing.
    if (!element) {
        platform::printLine("Element Type: " + elementTypeText(unknownElement().role));
        return std::nullopt;
    }
    auto result = roleAndLabel(*element);
    platform::printLine("Element Type: " + elementTypeText(result.role));
    return result;
}
