#pragma once

#include "platform/Data/Data.h"

#include <optional>
#include <string>

namespace platform {

// Standard base64 (RFC 4648 alphabet, '=' padding).
std::string toBase64(const Data& bytes);

// Reads up to the first '='; nothing when a character outside the alphabet
// comes before it.
std::optional<Data> fromBase64(const std::string& text);

} // namespace platform
