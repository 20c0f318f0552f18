/*
 * Splits a top-level JSON object into each key and the raw text of its value, without building a
 * document. topLevelMembers() walks the members, decodes each key with nlohmann::json, and asks
 * valueEnd() where the value stops. valueEnd() and stringEnd() skip over quoted strings, so
 * brackets and commas inside them are not counted.
 */
#include "platform/Defaults/JsonMemberScanner.h"

#include <nlohmann/json.hpp>

namespace platform {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the JSON string that starts at `at` (its opening quote).
std::size_t stringEnd(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        // A backslash skips the next character, so an escaped quote does not end the string. An
        // unterminated string runs to the end of the text.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

// The end of the JSON value that starts at `at`. Nesting is counted, not
// recursed into, so any depth is safe.
std::size_t valueEnd(std::string_view text, std::size_t at) {
    std::size_t depth = 0;
    std::size_t i = at;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            i = stringEnd(text, i);
        } else if (c == '{' || c == '[') {
            ++depth;
            ++i;
        } else if (c == '}' || c == ']') {
            // A closer at depth 0 belongs to the enclosing object and is left for the caller; for
            // example, in {"c": 3} the value 3 ends at the '}'.
            if (depth == 0) {
                return i;  // the end of the enclosing object
            }
            ++i;
            // For example, for [1,{"b":2}] the depth goes 1, 2, 1, 0, and the value ends just past
            // the ']'.
            if (--depth == 0) {
                return i;
            }
        } else if (depth == 0 && (c == ',' || isSpace(c))) {
            return i;
        } else {
            ++i;
        }
    }
    return i;
}

} // namespace

std::optional<std::vector<std::pair<std::string, std::string>>> topLevelMembers(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> members;
    std::size_t i = 0;
    auto skipSpace = [&] {
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
    };
    skipSpace();
    if (i >= text.size() || text[i] != '{') {
        return std::nullopt;
    }
    ++i;
    for (;;) {
        skipSpace();
        if (i >= text.size()) {
            return std::nullopt;
        }
        if (text[i] == '}') {
            return members;
        }
        // Commas between members are skipped rather than checked, which relies on the text being
        // valid JSON.
        if (text[i] == ',') {
            ++i;
            continue;
        }
        std::size_t keyEnd = stringEnd(text, i);
        auto key = nlohmann::json::parse(text.substr(i, keyEnd - i), nullptr, false);
        if (!key.is_string()) {
            return std::nullopt;
        }
        i = keyEnd;
        skipSpace();
        if (i >= text.size() || text[i] != ':') {
            return std::nullopt;
        }
        ++i;
        skipSpace();
        std::size_t end = valueEnd(text, i);
        members.emplace_back(key.get<std::string>(), std::string(text.substr(i, end - i)));
        i = end;
    }
}

} // namespace platform
