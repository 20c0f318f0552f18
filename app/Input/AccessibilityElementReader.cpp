/*
 * Reads an accessibility element's role and label for a recorded step, and turns a role into
 * readable element-type text. roleAndLabel starts from unknownElement's "-" role and no label,
 * then replaces each one only where the element's attributes supply text.
 */
#include "Input/AccessibilityElementReader.h"

namespace {

// Gives none both when the value holds no text and when its text is empty, so an empty value never
// ends the label search.
std::optional<std::string> nonEmptyText(const platform::AXValue& value) {
    const std::string* text = platform::textOf(value);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    return *text;
}

} // namespace

RoleAndLabel unknownElement() { return {"-", std::nullopt}; }

RoleAndLabel roleAndLabel(const platform::AXElement& element) {
    using namespace platform;
    RoleAndLabel result = unknownElement();
    const AXValue role = element.copyAttributeValue(AXAttribute::role);
    if (const std::string* roleText = textOf(role)) {
        result.role = *roleText;
    }

    const AXValue value = element.copyAttributeValue(AXAttribute::value);
    const AXValue title = element.copyAttributeValue(AXAttribute::title);
    const AXValue description = element.copyAttributeValue(AXAttribute::description);
    const AXValue children = element.copyAttributeValue(AXAttribute::children);

    AXValue childValue;
    // Only the last child is read, and only when the children attribute holds a non-null,
    // non-empty list; otherwise childValue stays default-constructed.
    if (const auto* list = std::get_if<std::shared_ptr<const AXChildren>>(&children); list && *list && (*list)->size() > 0) {
        if (auto last = (*list)->at((*list)->size() - 1)) {
            childValue = last->copyAttributeValue(AXAttribute::value);
        }
    }

    // Order of precedence: a non-empty value wins over the last child's value, then the
    // description, then the title, even when all of them exist.
    const AXValue* candidates[] = {&value, &childValue, &description, &title};
    for (const AXValue* candidate : candidates) {
        if (auto text = nonEmptyText(*candidate)) {
            result.label = std::move(text);
            break;
        }
    }
    return result;
}

std::string elementTypeText(const std::string& role) {
    std::string stripped;
    for (std::size_t i = 0; i < role.size(); ++i) {
        // compare clamps at the end of the string, so a lone trailing "A" is kept. Every "AX" pair
        // is dropped wherever it occurs: "AXMenuAXItem" gives "MenuItem" and then "Menu Item".
        if (role.compare(i, 2, "AX") == 0) {
            ++i;
            continue;
        }
        stripped += role[i];
    }
    std::string result;
    for (std::size_t i = 0; i < stripped.size(); ++i) {
        // A space goes before every capital but the first, so a run of capitals splits letter by
        // letter: "AXURL" gives "URL" and then "U R L".
        if (i > 0 && stripped[i] >= 'A' && stripped[i] <= 'Z') {
            result += ' ';
        }
        result += stripped[i];
    }
    return result;
}
