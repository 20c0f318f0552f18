#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes one whole line to standard output and flushes it. Lines written from
// several threads never interleave. Control characters in the text are
// written escaped (see escapedLine): a value received from outside (an
// address, an argument, a server's answer) can never start a line of its own
// or drive the terminal, so every printed line is one the app wrote.
void printLine(std::string_view line);

// The text with its control characters escaped: line feed, carriage return
// and tab as \n, \r and \t, the other C0 controls and DEL as \xNN, and the C1
// controls (U+0080 to U+009F, in UTF-8) as \u00NN. Everything else, other
// UTF-8 text included, is kept as it is.
std::string escapedLine(std::string_view line);

} // namespace platform
