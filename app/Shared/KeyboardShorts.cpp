/*
 * Stores a shortcut as a JSON object and reads it back, and tests key presses against it. encode
 * writes the key text and the raw value of the modifier set. decode accepts only an object holding
 * a string key and an integer modifier that fits a signed 32-bit value. Both matches overloads
 * reduce a press to its key text, its Shift-level text and a modifier set, and require matchesKey
 * and matchesModifiers to hold together.
 */
#include "Shared/KeyboardShorts.h"

#include "platform/Events/ModifierMapping.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace {
constexpr const char* keyField = "startOrStopDemo";
constexpr const char* modifierField = "modifier";
} // namespace

platform::Data KeyboardShorts::encode() const {
    nlohmann::json object = {{keyField, key_}, {modifierField, modifiers_.rawValue}};
    // The replace error handler puts replacement characters in place of invalid UTF-8 in the key
    // instead of throwing.
    auto text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return platform::Data(text.begin(), text.end());
}

std::optional<KeyboardShorts> KeyboardShorts::decode(const platform::Data& bytes) {
    // With exceptions turned off, malformed bytes give a discarded value rather than throwing.
    auto object = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return std::nullopt;
    }
    auto key = object.find(keyField);
    auto modifier = object.find(modifierField);
    if (key == object.end() || !key->is_string() || modifier == object.end() || !modifier->is_number_integer()) {
        return std::nullopt;
    }
    // Unsigned and signed values are range-checked separately, so the get<std::int32_t> below
    // never truncates: 2147483648 is refused, while -1 goes through the signed branch and is
    // accepted.
    if (modifier->is_number_unsigned()) {
        if (modifier->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            return std::nullopt;
        }
    } else {
        auto value = modifier->get<std::int64_t>();
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
    }
    return KeyboardShorts(key->get<std::string>(), {modifier->get<std::int32_t>()});
}

std::optional<KeyboardShorts> KeyboardShorts::decode(const std::optional<platform::Data>& stored) {
    if (!stored) {
        return std::nullopt;
    }
    return decode(*stored);
}

bool KeyboardShorts::matchesKey(const platform::Event& keyDown) const {
    return matchesKey(platform::shortcutKey(keyDown), keyDown.shiftOnlyCharacters);
}

bool KeyboardShorts::matchesKey(const std::string& key, const std::string& shiftOnlyCharacters) const {
    // An empty press key never matches, even though notSet's key is also empty.
    if (isNotSet() || key.empty()) {
        return false;
    }
    // The Shift-level text counts only when the stored shortcut includes Shift and that text is
    // not empty.
    return key == key_ || (modifiers_.contains(platform::EventModifiers::shift) && !shiftOnlyCharacters.empty() &&
                           shiftOnlyCharacters == key_);
}

bool KeyboardShorts::matchesModifiers(platform::EventModifiers modifiers) const {
    // Clears only the Caps Lock bit, on both sides, so a stored Ctrl equals a press of Ctrl with
    // Caps Lock on.
    auto withoutLock = [](platform::EventModifiers set) {
        return platform::EventModifiers{set.rawValue & ~platform::EventModifiers::capsLock.rawValue};
    };
    return withoutLock(modifiers) == withoutLock(modifiers_);
}

bool KeyboardShorts::matches(const platform::Event& keyDown) const {
    return matchesKey(keyDown) && matchesModifiers(platform::modifiersFromFlags(keyDown.modifierFlags));
}

bool KeyboardShorts::matches(const platform::KeyPress& press) const {
    return matchesKey(press.characters, press.shiftOnlyCharacters) && matchesModifiers(press.modifiers);
}
