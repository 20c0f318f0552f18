#include "platform/Events/XkbKeyboard.h"

#include "platform/Events/KeyModifiers.h"
#include "platform/Events/ModifierMapping.h"
#include "platform/X11/X11Connection.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

// The XKB protocol header names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace platform {
namespace {

// A key is on the keypad when either of its first two levels is a keypad
// symbol (KP_Home / KP_7).
bool onKeypad(std::uint32_t level0, std::uint32_t level1) {
    return KeyModifiers::isKeypadKeysym(level0) || KeyModifiers::isKeypadKeysym(level1);
}

} // namespace

std::unique_ptr<XkbKeyboard> XkbKeyboard::create(xcb_connection_t* connection, std::uint8_t& eventBase) {
    std::uint8_t firstEvent = 0;
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstEvent, nullptr)) {
        return nullptr;
    }
    std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0) {
        return nullptr;
    }
    std::unique_ptr<XkbKeyboard> keyboard(new XkbKeyboard(connection, device));
    if (!keyboard->reload()) {
        return nullptr;
    }
    keyboard->selectEvents();
    eventBase = firstEvent;
    return keyboard;
}

std::unique_ptr<XkbKeyboard> XkbKeyboard::fromLayout(const std::string& layout, const std::string& variant) {
    std::unique_ptr<XkbKeyboard> keyboard(new XkbKeyboard(nullptr, -1));
    if (!keyboard->context_) {
        return nullptr;
    }
    xkb_rule_names names{};
    names.layout = layout.c_str();
    names.variant = variant.c_str();
    xkb_keymap* keymap = xkb_keymap_new_from_names(keyboard->context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap ? xkb_state_new(keymap) : nullptr;
    if (!state) {
        xkb_keymap_unref(keymap);
        return nullptr;
    }
    keyboard->adopt(keymap, state);
    return keyboard;
}

XkbKeyboard::XkbKeyboard(xcb_connection_t* connection, std::int32_t device)
    : connection_(connection), device_(device), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

XkbKeyboard::~XkbKeyboard() {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

void XkbKeyboard::handleEvent(const xcb_generic_event_t* event) {
    struct Any {
        std::uint8_t responseType;
        std::uint8_t xkbType;
        std::uint16_t sequence;
        xcb_timestamp_t time;
        std::uint8_t deviceID;
    };
    const auto* any = reinterpret_cast<const Any*>(event);
    if (!connection_ || any->deviceID != device_) {
        return;
    }
    switch (any->xkbType) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
    case XCB_XKB_MAP_NOTIFY:
        reload();
        break;
    case XCB_XKB_STATE_NOTIFY: {
        const auto* state = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
        xkb_state_update_mask(state_, state->baseMods, state->latchedMods, state->lockedMods,
                              static_cast<xkb_layout_index_t>(state->baseGroup),
                              static_cast<xkb_layout_index_t>(state->latchedGroup),
                              static_cast<xkb_layout_index_t>(state->lockedGroup));
        break;
    }
    default:
        break;
    }
}

std::uint32_t XkbKeyboard::coreState() const {
    return xkb_state_serialize_mods(state_, XKB_STATE_MODS_EFFECTIVE) & 0xff;
}

XkbKeyboard::KeyInfo XkbKeyboard::keyInfo(std::uint32_t keyCode) const {
    KeyInfo info;
    xkb_layout_index_t layout = xkb_state_key_get_layout(state_, keyCode);
    if (layout == XKB_LAYOUT_INVALID) {
        layout = 0;
    }
    std::uint32_t level0 = symAt(keyCode, layout, 0);
    std::uint32_t level1 = symAt(keyCode, layout, 1);
    info.keySym = level0;
    info.keypad = onKeypad(level0, level1);
    info.text = textOf(level0);
    if (info.keypad && info.text.empty()) {
        // A keypad key types its digit whatever NumLock says.
        if (auto digit = textOf(level1); !digit.empty()) {
            info.keySym = level1;
            info.text = digit;
        }
    }
    // Against the layout in use, whichever of its own layouts the key wraps to.
    xkb_layout_index_t inUse = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
    if (!info.keypad && inUse < unshiftedTexts_.size()) {
        auto shifted = textOf(level1);
        if (!unshiftedTexts_[inUse].contains(shifted)) {
            info.shiftOnlyText = std::move(shifted);
        }
    }
    return info;
}

Event XkbKeyboard::keyDown(std::uint32_t keyCode, std::uint32_t coreState) const {
    auto info = keyInfo(keyCode);
    Event event;
    event.type = EventType::keyDown;
    event.keyCode = keyCode;
    event.keySym = info.keySym;
    event.characters = std::move(info.text);
    event.shiftOnlyCharacters = std::move(info.shiftOnlyText);
    event.modifierFlags = modifierFlagsFromX11State(coreState, info.keypad);
    return event;
}

bool XkbKeyboard::reload() {
    if (!context_) {
        return false;
    }
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, connection_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        return false;
    }
    xkb_state* state = xkb_x11_state_new_from_device(keymap, connection_, device_);
    if (!state) {
        xkb_keymap_unref(keymap);
        return false;
    }
    adopt(keymap, state);
    return true;
}

void XkbKeyboard::adopt(xkb_keymap* keymap, xkb_state* state) {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
    unshiftedTexts_.assign(xkb_keymap_num_layouts(keymap), {});
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
        xkb_layout_index_t keyLayouts = xkb_keymap_num_layouts_for_key(keymap, key);
        for (xkb_layout_index_t layout = 0; keyLayouts > 0 && layout < unshiftedTexts_.size(); ++layout) {
            // A key with fewer layouts wraps round them, as XKB does by default.
            xkb_layout_index_t own = layout % keyLayouts;
            std::uint32_t level0 = symAt(key, own, 0);
            if (onKeypad(level0, symAt(key, own, 1))) {
                continue;
            }
            if (auto text = textOf(level0); !text.empty()) {
                unshiftedTexts_[layout].insert(std::move(text));
            }
        }
    }
}

void XkbKeyboard::selectEvents() {
    const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                 XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const std::uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                   XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                   XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                   XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    const std::uint16_t stateParts = XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
                                     XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
                                     XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = stateParts;
    details.stateDetails = stateParts;
    xcb_xkb_select_events_aux(connection_, static_cast<xcb_xkb_device_spec_t>(device_), events, 0, 0, mapParts,
                              mapParts, &details);
    xcb_flush(connection_);
}

std::uint32_t XkbKeyboard::symAt(std::uint32_t keyCode, std::uint32_t layout, std::uint32_t level) const {
    const xkb_keysym_t* syms = nullptr;
    int count = xkb_keymap_key_get_syms_by_level(keymap_, keyCode, layout, level, &syms);
    return count > 0 ? syms[0] : 0;
}

std::string XkbKeyboard::textOf(std::uint32_t keySym) {
    if (keySym == 0) {
        return {};
    }
    char buffer[16] = {};
    int length = xkb_keysym_to_utf8(keySym, buffer, sizeof buffer);
    return length > 1 ? std::string(buffer, static_cast<std::size_t>(length - 1)) : std::string();
}

CoreKeyMap CoreKeyMap::load(xcb_connection_t* connection) {
    CoreKeyMap map;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto reply = xcbReply(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr));
    if (!reply) {
        return map;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    map.keySyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    map.minKeyCode_ = setup->min_keycode;
    map.symsPerKeyCode_ = reply->keysyms_per_keycode;
    for (std::uint32_t key = map.minKeyCode_; key <= setup->max_keycode; ++key) {
        if (onKeypad(map.symAt(key, 0), map.symAt(key, 1))) {
            continue;
        }
        if (auto text = map.textAt(key, 0); !text.empty()) {
            map.unshiftedTexts_.insert(std::move(text));
        }
    }
    return map;
}

std::string CoreKeyMap::unshiftedText(std::uint32_t keyCode) const { return textAt(keyCode, 0); }

std::string CoreKeyMap::shiftOnlyText(std::uint32_t keyCode) const {
    if (onKeypad(symAt(keyCode, 0), symAt(keyCode, 1))) {
        return {};
    }
    auto shifted = textAt(keyCode, 1);
    return unshiftedTexts_.contains(shifted) ? std::string() : shifted;
}

std::uint32_t CoreKeyMap::symAt(std::uint32_t keyCode, std::size_t column) const {
    if (column >= symsPerKeyCode_ || keyCode < minKeyCode_) {
        return 0;
    }
    std::size_t index = static_cast<std::size_t>(keyCode - minKeyCode_) * symsPerKeyCode_ + column;
    return index < keySyms_.size() ? keySyms_[index] : 0;
}

std::string CoreKeyMap::textAt(std::uint32_t keyCode, std::size_t column) const {
    std::uint32_t keySym = symAt(keyCode, column);
    if (keySym == 0) {
        return {};
    }
    char buffer[16] = {};
    int length = xkb_keysym_to_utf8(keySym, buffer, sizeof buffer);
    // Only printable text: control keys (Return, Tab, Escape) give none.
    if (length <= 1 || static_cast<unsigned char>(buffer[0]) < 0x20 || buffer[0] == 0x7f) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(length - 1));
}

} // namespace platform
