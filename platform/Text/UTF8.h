#pragma once

#include <string>
#include <string_view>

namespace platform {

// The text with every invalid UTF-8 sequence replaced by U+FFFD (one
// replacement per maximal invalid subpart, as the Unicode standard
// recommends). Valid text comes back unchanged.
std::string repairedUTF8(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view text);

} // namespace platform
