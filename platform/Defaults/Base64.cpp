/*
 * Encodes bytes as base64 in groups of three and decodes base64 back to bytes, both using the one
 * alphabet table.
 */
#include "platform/Defaults/Base64.h"

#include <cstring>

namespace platform {
namespace {

const char* const kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::string toBase64(const Data& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += kBase64[(n >> 6) & 63];
        out += kBase64[n & 63];
    }
    // One or two bytes are left over. For example, "Ma" (0x4D 0x61) gives "TWE=", and "M" alone
    // gives "TQ==".
    if (i < bytes.size()) {
        unsigned n = bytes[i] << 16;
        if (i + 1 < bytes.size()) {
            n |= bytes[i + 1] << 8;
        }
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Data> fromBase64(const std::string& text) {
    Data out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') {
            break;
        }
        const char* at = std::strchr(kBase64, c);
        // strchr also matches the table's terminating null, so a '\0' in the text is rejected
        // here.
        if (!at || c == '\0') {
            return std::nullopt;
        }
        buffer = (buffer << 6) | static_cast<unsigned>(at - kBase64);
        bits += 6;
        // Each full byte comes from the top of the pending bits. Leftover bits at the end are
        // dropped, and bits shifted off the top of the unsigned buffer are never read. Empty text
        // gives empty bytes.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace platform
