#include "platform/Console/Console.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

// Appends the prefix and then the low byte as two lowercase hex digits; for example, 0x1b with
// "\\x" gives \x1b.
void appendHex(std::string& out, const char* prefix, unsigned value) {
    static constexpr char digits[] = "0123456789abcdef";
    out += prefix;
    out += digits[(value >> 4) & 0xf];
    out += digits[value & 0xf];
}

} // namespace

std::string escapedLine(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t at = 0; at < line.size(); ++at) {
        auto byte = static_cast<unsigned char>(line[at]);
        switch (byte) {
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        // This runs after the switch, so the only C0 controls that reach it are those other than
        // \n, \r and \t.
        if (byte < 0x20 || byte == 0x7f) {
            appendHex(out, "\\x", byte);
        } else if (byte == 0xc2 && at + 1 < line.size() && static_cast<unsigned char>(line[at + 1]) >= 0x80 &&
                   static_cast<unsigned char>(line[at + 1]) <= 0x9f) {
            // A C1 control (CSI among them) in its two-byte UTF-8 form.
            appendHex(out, "\\u00", static_cast<unsigned char>(line[++at]));
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

void printLine(std::string_view line) {
    static std::mutex mutex;
    // Escaping happens before the lock is taken, so only the write and the flush are serialised.
    std::string whole = escapedLine(line);
    whole += '\n';
    std::lock_guard lock(mutex);
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

} // namespace platform
