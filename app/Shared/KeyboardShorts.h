#pragma once

#include "platform/Defaults/UserDefaults.h"
#include "platform/Events/Event.h"
#include "platform/Events/KeyModifiers.h"
#include "platform/Events/QtKeyPress.h"

#include <optional>
#include <string>

// A stored keyboard shortcut: a key with its modifier keys, or notSet (the
// user cleared it: there is no shortcut, and readers do not fall back to a
// default).
//
// Stored form, a JSON object: {"startOrStopDemo": key text, "modifier": raw
// value of the modifier set}; notSet is {"startOrStopDemo": "", "modifier": 0}.
class KeyboardShorts {
public:
    static KeyboardShorts action(std::string key, platform::EventModifiers modifiers) {
        return KeyboardShorts(std::move(key), modifiers);
    }
    static KeyboardShorts notSet() { return KeyboardShorts({}, {}); }

    bool isNotSet() const { return key_.empty() && modifiers_.rawValue == 0; }
    // The key as typed (its unshifted symbol's text), or the name of the key
    // symbol for a key that types nothing ("F5"); empty for notSet.
    const std::string& key() const { return key_; }
    platform::EventModifiers modifiers() const { return modifiers_; }

    platform::Data encode() const;
    // Both keys must be present with their types ("modifier" a 32-bit
    // integer); anything else, or bytes that are not JSON, gives nothing.
    static std::optional<KeyboardShorts> decode(const platform::Data& bytes);
    // A stored field as readers see it: nothing when absent or undecodable.
    static std::optional<KeyboardShorts> decode(const std::optional<platform::Data>& stored);

    // True when the key press is this shortcut: matchesKey, and its
    // modifiers equal the stored ones. Caps Lock's lock state never counts,
    // on either side (NumLock is no modifier at all). notSet matches nothing.
    bool matches(const platform::Event& keyDown) const;
    // The same for a press read in one of our own windows.
    bool matches(const platform::KeyPress& press) const;
    // True when the press is of this shortcut's key, whatever its modifiers:
    // the press's key (platform::shortcutKey: its unshifted text, or its key
    // symbol's name when it types nothing) equals the stored key. A shortcut
    // with Shift also takes the key whose Shift level alone types the stored
    // text (Event::shiftOnlyCharacters): an earlier build stored the text a
    // Shift chord types ("*" for Ctrl+Shift+8 on a US layout), and the
    // default "8" is the Shift level of a French keyboard's "_" key. A text
    // that a key types without Shift is that key's own: "<" stored from the
    // ISO key never fires on the US comma key, whose Shift level is "<" too.
    // notSet matches nothing. Every check of a stored shortcut goes through
    // here.
    bool matchesKey(const platform::Event& keyDown) const;

    bool operator==(const KeyboardShorts&) const = default;

private:
    KeyboardShorts(std::string key, platform::EventModifiers modifiers) : key_(std::move(key)), modifiers_(modifiers) {}
    bool matchesKey(const std::string& key, const std::string& shiftOnlyCharacters) const;
    bool matchesModifiers(platform::EventModifiers modifiers) const;
    std::string key_;
    platform::EventModifiers modifiers_;
};
