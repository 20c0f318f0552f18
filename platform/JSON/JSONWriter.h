#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace platform {

// How JSON text is laid out.
struct JSONWriteOptions {
    // "{", a line feed, members indented by two spaces as `"key" : value`,
    // separated by "," and a line feed, then a line feed and "}".
    bool prettyPrinted = false;
    // Members in ascending byte order of their keys; otherwise in the order
    // they were added.
    bool sortedKeys = false;
};

// The text could not be made (a number that is not finite).
class JSONEncodingError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Writes a JSON value with exact, stable bytes: "/" is escaped as "\/",
// control characters by the JSON rules, every other character as its UTF-8
// bytes (invalid UTF-8 becomes U+FFFD); a whole number stored as floating
// point is written without a fraction; no line feed at the end.
std::string writeJSON(const nlohmann::ordered_json& value, const JSONWriteOptions& options = {});

} // namespace platform
