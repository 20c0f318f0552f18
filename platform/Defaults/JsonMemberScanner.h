#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The members of a top-level JSON object, each value as the exact bytes it
// was written with. The text must already be known to be valid JSON.
// Nesting is counted, not recursed into, so any depth is safe.
std::optional<std::vector<std::pair<std::string, std::string>>> topLevelMembers(std::string_view text);

} // namespace platform
