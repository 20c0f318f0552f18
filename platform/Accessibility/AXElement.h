#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <variant>

namespace platform {

class AXElement;

// The children of an element. Elements are fetched one at a time, so reading
// the last child of a long list costs one call, not one per child.
class AXChildren {
public:
    virtual ~AXChildren() = default;
    virtual std::size_t size() const = 0;
    // Nothing when the child cannot be read any more.
    virtual std::shared_ptr<AXElement> at(std::size_t index) const = 0;
};

// An attribute's value: none (missing, failed or timed out), text, a number,
// a Boolean or a list of elements.
using AXValue = std::variant<std::monostate, std::string, double, bool, std::shared_ptr<const AXChildren>>;

// Attribute names elements answer to.
namespace AXAttribute {
inline constexpr const char* role = "AXRole";
inline constexpr const char* value = "AXValue";
inline constexpr const char* title = "AXTitle";
inline constexpr const char* description = "AXDescription";
inline constexpr const char* children = "AXChildren";
} // namespace AXAttribute

// One element of another application's user interface. Reads may be made
// from any thread; each asks the application and may take up to the
// backend's time-out.
class AXElement {
public:
    virtual ~AXElement() = default;
    virtual AXValue copyAttributeValue(const std::string& attribute) const = 0;
};

// The text of a value, or nothing when it is no text.
inline const std::string* textOf(const AXValue& value) { return std::get_if<std::string>(&value); }

} // namespace platform
