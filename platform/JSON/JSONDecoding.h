#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The keys that lead from the top of a JSON document to one place in it.
using CodingPath = std::vector<std::string>;

// Why a JSON document could not be read as the value a reader expected.
class DecodingError : public std::runtime_error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, CodingPath codingPath, const std::string& debugDescription);

    Kind kind() const { return kind_; }
    const CodingPath& codingPath() const { return codingPath_; }
    // The key path as text: "data" then "codeChallenge" gives "data.codeChallenge".
    std::string pathText() const;
    static std::string_view kindName(Kind kind);

private:
    Kind kind_;
    CodingPath codingPath_;
};

// Parses bytes as one JSON document; bytes that are no JSON at all (an empty
// body included) fail as corrupt data.
nlohmann::json parseJSON(std::span<const std::uint8_t> bytes);
nlohmann::json parseJSON(std::string_view text);

// Reads the members of one JSON object by name, as the decoders of the app's
// types need them: a required member must be present, not null and of the
// right kind; an optional one that is absent or null is nothing; members that
// are not asked for are ignored. Failures carry the key path.
class JSONObjectReader {
public:
    // Fails with a type mismatch unless the value is an object (null: value
    // not found). The value must outlive the reader.
    JSONObjectReader(const nlohmann::json& value, CodingPath path = {});

    std::string requiredString(const std::string& key) const;
    std::optional<std::string> optionalString(const std::string& key) const;
    bool requiredBool(const std::string& key) const;
    std::optional<double> optionalNumber(const std::string& key) const;
    JSONObjectReader requiredObject(const std::string& key) const;
    std::optional<JSONObjectReader> optionalObject(const std::string& key) const;

    const CodingPath& path() const { return path_; }

private:
    const nlohmann::json* member(const std::string& key, bool required) const;
    CodingPath pathTo(const std::string& key) const;

    const nlohmann::json* object_;
    CodingPath path_;
};

} // namespace platform
