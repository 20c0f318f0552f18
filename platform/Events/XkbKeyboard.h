#pragma once

#include "platform/Events/Event.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform {

// The keyboard's layout and modifier state, kept current from XKB's
// notifications on the monitor's connection, so that a key press is read
// against the state it was made in, not the state when it is processed.
class XkbKeyboard {
public:
    struct KeyInfo {
        // The key's unshifted symbol and its text ("8").
        std::uint32_t keySym = 0;
        std::string text;
        // What the key's Shift level types when no other key types it
        // without Shift in the same layout ("*" for 8 on a US layout, "8" on
        // a French one): a text only a Shift chord of this key makes. Empty
        // otherwise (the US comma key's "<", which the ISO key beside the
        // left Shift types unshifted) and for keypad keys.
        std::string shiftOnlyText;
        bool keypad = false;
    };

    // Nothing when the server has no usable XKB. Selects XKB's notifications
    // on the connection and leaves their event number in eventBase.
    static std::unique_ptr<XkbKeyboard> create(xcb_connection_t* connection, std::uint8_t& eventBase);
    // A keyboard of a named layout ("us", "fr" with variant "" or "azerty"),
    // read from the system's keyboard descriptions without any server: where
    // no X server is asked (tests). Nothing when the layout is unknown.
    static std::unique_ptr<XkbKeyboard> fromLayout(const std::string& layout, const std::string& variant = {});
    ~XkbKeyboard();
    XkbKeyboard(const XkbKeyboard&) = delete;
    XkbKeyboard& operator=(const XkbKeyboard&) = delete;

    // An XKB notification from the connection.
    void handleEvent(const xcb_generic_event_t* event);

    // The effective core modifier state (Shift, Lock, Control, Mod1..Mod5).
    std::uint32_t coreState() const;

    KeyInfo keyInfo(std::uint32_t keyCode) const;
    // A press of the key made in the core modifier state, as every reader of
    // key presses sees it (the global monitors, our own windows, the settings
    // screen recording a shortcut): the key code, the unshifted symbol and
    // text, the Shift-only text (KeyInfo::shiftOnlyText) and KeyModifiers'
    // modifier flags. Ctrl+Shift+8 on a US layout is "8" (Shift-only "*")
    // with {shift, command}.
    Event keyDown(std::uint32_t keyCode, std::uint32_t coreState) const;

private:
    XkbKeyboard(xcb_connection_t* connection, std::int32_t device);
    // Takes the keymap and the state.
    void adopt(xkb_keymap* keymap, xkb_state* state);

    bool reload();
    void selectEvents();
    std::uint32_t symAt(std::uint32_t keyCode, std::uint32_t layout, std::uint32_t level) const;
    static std::string textOf(std::uint32_t keySym);

    xcb_connection_t* connection_;
    std::int32_t device_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    // Per layout of the keymap, the texts its keys type without Shift
    // (keypad keys left out), read when the keymap is taken.
    std::vector<std::unordered_set<std::string>> unshiftedTexts_;
};

// Without XKB: the core keyboard map, for the unshifted symbol of a key.
class CoreKeyMap {
public:
    // Empty when the server did not answer.
    static CoreKeyMap load(xcb_connection_t* connection);

    // The printable text of the key's first symbol; empty for control keys
    // (Return, Tab, Escape) and keys the map does not know.
    std::string unshiftedText(std::uint32_t keyCode) const;
    // The printable text of the key's second symbol, its Shift level, when
    // no key's first symbol types it (XkbKeyboard::KeyInfo::shiftOnlyText).
    std::string shiftOnlyText(std::uint32_t keyCode) const;

private:
    std::string textAt(std::uint32_t keyCode, std::size_t column) const;
    std::uint32_t symAt(std::uint32_t keyCode, std::size_t column) const;

    std::vector<std::uint32_t> keySyms_;
    std::unordered_set<std::string> unshiftedTexts_;
    std::uint8_t minKeyCode_ = 0;
    std::uint8_t symsPerKeyCode_ = 0;
};

} // namespace platform
