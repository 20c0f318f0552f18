/*
 * Turns JSON text into nlohmann values and reads object members out of them, reporting each
 * failure as a DecodingError whose message names the kind, the dotted key path and a detail.
 * parseJSON comes first; a JSONObjectReader then wraps an object, and each accessor goes through
 * member for presence and null, then ofKind for the value's type. The path grows by one key per
 * level, so readers from requiredObject or optionalObject report the full path.
 */
#include "platform/JSON/JSONDecoding.h"

namespace platform {
namespace {

// Builds the runtime_error message from the kind's name, then " at " and the dotted path if there
// is a path, then ": " and the detail if there is one. For example, keyNotFound at {"data","code"}
// with detail "x" gives "key not found at data.code: x", while an empty path and detail give just
// "key not found".
std::string describe(DecodingError::Kind kind, const CodingPath& path, const std::string& detail) {
    std::string text = std::string(DecodingError::kindName(kind));
    if (!path.empty()) {
        text += " at ";
        for (std::size_t i = 0; i < path.size(); ++i) {
            text += (i ? "." : "") + path[i];
        }
    }
    if (!detail.empty()) {
        text += ": " + detail;
    }
    return text;
}

const char* kindOf(const nlohmann::json& value) {
    return value.type_name();
}

} // namespace

DecodingError::DecodingError(Kind kind, CodingPath codingPath, const std::string& debugDescription)
    : std::runtime_error(describe(kind, codingPath, debugDescription)), kind_(kind), codingPath_(std::move(codingPath)) {}

std::string DecodingError::pathText() const {
    std::string text;
    for (std::size_t i = 0; i < codingPath_.size(); ++i) {
        text += (i ? "." : "") + codingPath_[i];
    }
    return text;
}

std::string_view DecodingError::kindName(Kind kind) {
    switch (kind) {
    case Kind::typeMismatch:
        return "type mismatch";
    case Kind::valueNotFound:
        return "value not found";
    case Kind::keyNotFound:
        return "key not found";
    case Kind::dataCorrupted:
        return "data corrupted";
    }
    return "decoding failed";
}

// With exceptions turned off, bad input yields a discarded value instead of a throw. That becomes
// a dataCorrupted error with an empty path, since no key has been reached yet.
nlohmann::json parseJSON(std::string_view text) {
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, "the given data was not valid JSON");
    }
    return value;
}

nlohmann::json parseJSON(std::span<const std::uint8_t> bytes) {
    return parseJSON(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

JSONObjectReader::JSONObjectReader(const nlohmann::json& value, CodingPath path)
    : object_(&value), path_(std::move(path)) {
    if (value.is_null()) {
        throw DecodingError(DecodingError::Kind::valueNotFound, path_, "expected an object but found null");
    }
    if (!value.is_object()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, path_,
                            std::string("expected an object but found ") + kindOf(value));
    }
}

CodingPath JSONObjectReader::pathTo(const std::string& key) const {
    CodingPath path = path_;
    path.push_back(key);
    return path;
}

// Returns a pointer into the wrapped object, or null when an optional key is absent or null. With
// required set it throws instead: keyNotFound for a missing key, valueNotFound for an explicit
// null. So required callers dereference the result directly.
const nlohmann::json* JSONObjectReader::member(const std::string& key, bool required) const {
    auto found = object_->find(key);
    if (found == object_->end()) {
        if (required) {
            throw DecodingError(DecodingError::Kind::keyNotFound, pathTo(key), "no value for key \"" + key + "\"");
        }
        return nullptr;
    }
    if (found->is_null()) {
        if (required) {
            throw DecodingError(DecodingError::Kind::valueNotFound, pathTo(key), "expected a value but found null");
        }
        return nullptr;
    }
    return &*found;
}

namespace {

// Hands the value back unchanged when check accepts it. Otherwise it throws a typeMismatch naming
// the expected and actual kinds, such as "expected a string but found number".
template <typename Check>
const nlohmann::json& ofKind(const nlohmann::json& value, const CodingPath& path, const char* expected, Check check) {
    if (!check(value)) {
        throw DecodingError(DecodingError::Kind::typeMismatch, path,
                            std::string("expected ") + expected + " but found " + value.type_name());
    }
    return value;
}

bool isString(const nlohmann::json& v) { return v.is_string(); }
bool isBool(const nlohmann::json& v) { return v.is_boolean(); }
bool isNumber(const nlohmann::json& v) { return v.is_number(); }

} // namespace

std::string JSONObjectReader::requiredString(const std::string& key) const {
    return ofKind(*member(key, true), pathTo(key), "a string", isString).get<std::string>();
}

// A present value of the wrong kind still fails here; only an absent or null member becomes
// nullopt.
std::optional<std::string> JSONObjectReader::optionalString(const std::string& key) const {
    const nlohmann::json* value = member(key, false);
    if (!value) {
        return std::nullopt;
    }
    return ofKind(*value, pathTo(key), "a string", isString).get<std::string>();
}

bool JSONObjectReader::requiredBool(const std::string& key) const {
    return ofKind(*member(key, true), pathTo(key), "a boolean", isBool).get<bool>();
}

// is_number accepts integer, unsigned and floating values alike, and get<double> converts each, so
// 3 and 3.0 both read as 3.0.
std::optional<double> JSONObjectReader::optionalNumber(const std::string& key) const {
    const nlohmann::json* value = member(key, false);
    if (!value) {
        return std::nullopt;
    }
    return ofKind(*value, pathTo(key), "a number", isNumber).get<double>();
}

// The constructor does the object check and takes the extended path, so members read through the
// nested reader report paths such as "data.codeChallenge".
JSONObjectReader JSONObjectReader::requiredObject(const std::string& key) const {
    return JSONObjectReader(*member(key, true), pathTo(key));
}

std::optional<JSONObjectReader> JSONObjectReader::optionalObject(const std::string& key) const {
    const nlohmann::json* value = member(key, false);
    if (!value) {
        return std::nullopt;
    }
    return JSONObjectReader(*value, pathTo(key));
}

} // namespace platform
