#pragma once

#include "platform/Accessibility/AXElement.h"

#include <optional>
#include <string>

// What a step records of the element under a click.
struct RoleAndLabel {
    std::string role;                  // "AXButton", ...; "-" when the element has none
    std::optional<std::string> label;  // a short text that names the element
    friend bool operator==(const RoleAndLabel&, const RoleAndLabel&) = default;
};

// Reads the element's role and picks its label: the first non-empty text of
// its value, its last child's value, its description and its title.
RoleAndLabel roleAndLabel(const platform::AXElement& element);

// What is recorded of an element that answers nothing: role "-", no label.
RoleAndLabel unknownElement();

// The role as a step's element type: "AX" removed, words split before each
// capital letter ("AXStaticText" is "Static Text"; "-" stays "-").
std::string elementTypeText(const std::string& role);
