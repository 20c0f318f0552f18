/*
 * Validates and repairs UTF-8 with one decoder, sequenceLength, which measures the sequence at a
 * position using narrowed second-byte ranges that exclude overlong forms, surrogates and values
 * past the Unicode maximum. isValidUTF8 walks sequence by sequence and stops at the first negative
 * length; repairedUTF8 copies good sequences and writes one replacement per maximal ill-formed
 * subpart, skipping that many bytes.
 */
#include "platform/Text/UTF8.h"

#include <cstdint>

namespace platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence that starts at `at`, or, when it is
// ill-formed, minus the length of its maximal subpart (at least one byte).
int sequenceLength(std::string_view text, std::size_t at) {
    // The cast keeps bytes of 0x80 and above from comparing as negative chars.
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    int length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            // E0 needs A0 or more, ED at most 9F, F0 at least 90, F4 at most 8F.
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        // Continuation bytes, C0, C1 and F5 to FF are one ill-formed byte each.
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (at + i >= text.size()) {
            // Example: "E2 82" at the end passes i = 1, then runs out at i = 2 and returns -2.
            return -i;
        }
        std::uint8_t next = byte(at + i);
        std::uint8_t min = i == 1 ? low : 0x80;
        std::uint8_t max = i == 1 ? high : 0xBF;
        if (next < min || next > max) {
            return -i;
        }
    }
    return length;
}

} // namespace

std::string repairedUTF8(std::string_view text) {
    // Valid text is copied unchanged without a second walk.
    if (isValidUTF8(text)) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t at = 0;
    while (at < text.size()) {
        int length = sequenceLength(text, at);
        if (length > 0) {
            out.append(text.substr(at, static_cast<std::size_t>(length)));
            at += static_cast<std::size_t>(length);
        } else {
            out.append(kReplacement);
            // Example: "E0 80" yields -1 at E0, then -1 again at the lone 80, so two replacements.
            at += static_cast<std::size_t>(-length);
        }
    }
    return out;
}

bool isValidUTF8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        int length = sequenceLength(text, at);
        if (length < 0) {
            return false;
        }
        at += static_cast<std::size_t>(length);
    }
    return true;
}

} // namespace platform
