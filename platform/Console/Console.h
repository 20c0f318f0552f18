#pragma once

#include <string_view>

namespace platform {

// Writes one whole line to standard output and flushes it. Lines written from
// several threads never interleave.
void printLine(std::string_view line);

} // namespace platform
