/*
 * Writes an nlohmann ordered_json tree as JSON text, recursing through writeValue, which switches
 * on each value's type and appends to one output string. Strings and keys go through writeString,
 * which repairs UTF-8 before escaping, and floating-point numbers go through writeFloat. The
 * options decide only layout and member order, and depth counts nesting for the two-space indent.
 */
#include "platform/JSON/JSONWriter.h"

#include "platform/Text/UTF8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace platform {
namespace {

// Repairing first means escaping sees only valid UTF-8. Bytes of 0x80 and above are copied as they
// are, so non-ASCII text stays unescaped.
void writeString(std::string& out, const std::string& raw) {
    std::string text = repairedUTF8(raw);
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// A whole number below 2^53 in magnitude is exactly representable, so it is printed through long
// long: 3.0 gives "3" and -0.0 gives "0". Larger or fractional values use to_chars' shortest
// round-trip form, so 0.1 gives "0.1" and 1e20 gives "1e+20".
void writeFloat(std::string& out, double number) {
    if (!std::isfinite(number)) {
        throw JSONEncodingError("a number that is not finite cannot be written as JSON");
    }
    constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
    if (number == std::trunc(number) && std::fabs(number) < kExactIntegers) {
        out += std::to_string(static_cast<long long>(number));
        return;
    }
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

void indent(std::string& out, int depth) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void writeValue(std::string& out, const nlohmann::ordered_json& value, const JSONWriteOptions& options, int depth) {
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
        out += "null";
        return;
    case nlohmann::ordered_json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case nlohmann::ordered_json::value_t::number_integer:
        out += std::to_string(value.get<long long>());
        return;
    case nlohmann::ordered_json::value_t::number_unsigned:
        out += std::to_string(value.get<unsigned long long>());
        return;
    case nlohmann::ordered_json::value_t::number_float:
        writeFloat(out, value.get<double>());
        return;
    case nlohmann::ordered_json::value_t::string:
        writeString(out, value.get_ref<const std::string&>());
        return;
    case nlohmann::ordered_json::value_t::array: {
        // Empty containers come out as "[]" or "{}" even when pretty-printed, with no line feed
        // inside.
        if (value.empty()) {
            out += "[]";
            return;
        }
        // Pretty output puts each element on its own line, one level deeper than the bracket, and
        // closes at the container's own depth. For example, [1,[2]] gives "[\n  1,\n  [\n    2\n
        // ]\n]".
        out += options.prettyPrinted ? "[\n" : "[";
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out += options.prettyPrinted ? ",\n" : ",";
            }
            first = false;
            if (options.prettyPrinted) {
                indent(out, depth + 1);
            }
            writeValue(out, element, options, depth + 1);
        }
        if (options.prettyPrinted) {
            out += '\n';
            indent(out, depth);
        }
        out += ']';
        return;
    }
    case nlohmann::ordered_json::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return;
        }
        // Members are copied into key and pointer pairs so they can be sorted without changing the
        // value. Without sortedKeys they keep the insertion order that ordered_json holds.
        std::vector<std::pair<std::string, const nlohmann::ordered_json*>> members;
        for (const auto& [key, member] : value.items()) {
            members.emplace_back(key, &member);
        }
        if (options.sortedKeys) {
            std::stable_sort(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        }
        out += options.prettyPrinted ? "{\n" : "{";
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first) {
                out += options.prettyPrinted ? ",\n" : ",";
            }
            first = false;
            if (options.prettyPrinted) {
                indent(out, depth + 1);
            }
            writeString(out, key);
            out += options.prettyPrinted ? " : " : ":";
            writeValue(out, *member, options, depth + 1);
        }
        if (options.prettyPrinted) {
            out += '\n';
            indent(out, depth);
        }
        out += '}';
        return;
    }
    // Any remaining type, such as a binary value, has no JSON text and throws.
    default:
        throw JSONEncodingError("this kind of value cannot be written as JSON");
    }
}

} // namespace

// Starts at depth 0, so the top level is not indented and nothing follows its closing character.
std::string writeJSON(const nlohmann::ordered_json& value, const JSONWriteOptions& options) {
    std::string out;
    writeValue(out, value, options, 0);
    return out;
}

} // namespace platform
