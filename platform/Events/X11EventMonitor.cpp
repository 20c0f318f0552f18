#include "platform/Events/X11EventMonitor.h"

#include "platform/Events/ModifierMapping.h"
#include "platform/Events/QtKeyPress.h"
#include "platform/X11/X11Connection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <xcb/randr.h>
#include <xcb/xinput.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <vector>

// The XKB protocol header names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace platform {

// The keyboard's layout and modifier state, kept current from XKB's
// notifications on the monitor's connection, so that a key press is read
// against the state it was made in, not the state when it is processed.
class XkbKeyboard {
public:
    struct KeyInfo {
        std::uint32_t keySym = 0;
        std::string text;
        bool keypad = false;
    };

    static std::unique_ptr<XkbKeyboard> create(xcb_connection_t* connection, std::uint8_t& eventBase) {
        std::uint8_t firstEvent = 0;
        if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstEvent,
                                         nullptr)) {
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

    ~XkbKeyboard() {
        xkb_state_unref(state_);
        xkb_keymap_unref(keymap_);
        xkb_context_unref(context_);
    }

    void handleEvent(const xcb_generic_event_t* event) {
        struct Any {
            std::uint8_t responseType;
            std::uint8_t xkbType;
            std::uint16_t sequence;
            xcb_timestamp_t time;
            std::uint8_t deviceID;
        };
        const auto* any = reinterpret_cast<const Any*>(event);
        if (any->deviceID != device_) {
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

    // The effective core modifier state (Shift, Lock, Control, Mod1..Mod5).
    std::uint32_t coreState() const { return xkb_state_serialize_mods(state_, XKB_STATE_MODS_EFFECTIVE) & 0xff; }

    KeyInfo keyInfo(std::uint32_t keyCode) const {
        KeyInfo info;
        xkb_layout_index_t layout = xkb_state_key_get_layout(state_, keyCode);
        if (layout == XKB_LAYOUT_INVALID) {
            layout = 0;
        }
        std::uint32_t level0 = symAt(keyCode, layout, 0);
        std::uint32_t level1 = symAt(keyCode, layout, 1);
        info.keySym = level0;
        info.keypad = KeyModifiers::isKeypadKeysym(level0) || KeyModifiers::isKeypadKeysym(level1);
        info.text = textOf(level0);
        if (info.keypad && info.text.empty()) {
            // A keypad key types its digit whatever NumLock says.
            if (auto digit = textOf(level1); !digit.empty()) {
                info.keySym = level1;
                info.text = digit;
            }
        }
        return info;
    }

private:
    XkbKeyboard(xcb_connection_t* connection, std::int32_t device)
        : connection_(connection), device_(device), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

    bool reload() {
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
        xkb_state_unref(state_);
        xkb_keymap_unref(keymap_);
        keymap_ = keymap;
        state_ = state;
        return true;
    }

    void selectEvents() {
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

    std::uint32_t symAt(std::uint32_t keyCode, xkb_layout_index_t layout, xkb_level_index_t level) const {
        const xkb_keysym_t* syms = nullptr;
        int count = xkb_keymap_key_get_syms_by_level(keymap_, keyCode, layout, level, &syms);
        return count > 0 ? syms[0] : 0;
    }

    static std::string textOf(std::uint32_t keySym) {
        if (keySym == 0) {
            return {};
        }
        char buffer[16] = {};
        int length = xkb_keysym_to_utf8(keySym, buffer, sizeof buffer);
        return length > 1 ? std::string(buffer, static_cast<std::size_t>(length - 1)) : std::string();
    }

    xcb_connection_t* connection_;
    std::int32_t device_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

namespace {

constexpr std::uint32_t keyRepeatFlag = XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT;

EventType downTypeFor(std::uint32_t button) {
    switch (button) {
    case 1:
        return EventType::leftMouseDown;
    case 3:
        return EventType::rightMouseDown;
    default:
        return EventType::otherMouseDown;
    }
}

int buttonNumberFor(std::uint32_t x11Button) {
    switch (x11Button) {
    case 1:
        return 0;
    case 2:
        return 2;
    case 3:
        return 1;
    default:
        return static_cast<int>(x11Button) - 5;  // 8 is the fourth button, and so on
    }
}

bool isScrollButton(std::uint32_t button) { return button >= 4 && button <= 7; }

} // namespace

X11EventMonitor::X11EventMonitor(ScreenFromRoot screenFromRoot, const char* displayName)
    : screenFromRoot_(std::move(screenFromRoot)) {
    setUpConnection(displayName);
}

X11EventMonitor::~X11EventMonitor() {
    if (filterInstalled_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    delete notifier_;
    notifier_ = nullptr;
    keyboard_.reset();
    connection_.reset();
}

bool X11EventMonitor::isConnected() const { return connection_ && !connection_->hasError() && xiOpcode_ != 0; }

void X11EventMonitor::setUpConnection(const char* displayName) {
    connection_ = X11Connection::open(displayName);
    if (!connection_) {
        return;
    }
    xcb_connection_t* c = connection_->get();
    const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c, &xcb_input_id);
    if (!xi || !xi->present) {
        connection_.reset();
        return;
    }
    auto* version = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
    bool usable = version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    if (!usable) {
        // Raw events reach root-window listeners regardless of grabs only from 2.1 on.
        connection_.reset();
        return;
    }
    xiOpcode_ = xi->major_opcode;
    keyboard_ = XkbKeyboard::create(c, xkbEventBase_);
    if (!keyboard_) {
        loadCoreKeyboardMapping();
    }
    if (const auto* randr = xcb_get_extension_data(c, &xcb_randr_id); randr && randr->present) {
        randrEventBase_ = randr->first_event;
        xcb_randr_select_input(c, connection_->root(),
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        xcb_flush(c);
    }
    dragTimer_ = new QTimer(this);
    dragTimer_->setInterval(dragSampleInterval);
    connect(dragTimer_, &QTimer::timeout, this, [this] {
        if (heldButtons_.empty()) {
            dragTimer_->stop();
            return;
        }
        handleMotion();
        // The pointer query may have queued events behind its reply.
        readEvents();
    });
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

MonitorToken X11EventMonitor::addGlobalMonitor(EventMask mask, GlobalMonitorHandler handler) {
    auto token = registry_.addGlobal(mask, std::move(handler));
    updateSelection();
    return token;
}

MonitorToken X11EventMonitor::addLocalMonitor(EventMask mask, LocalMonitorHandler handler) {
    auto token = registry_.addLocal(mask, std::move(handler));
    updateSelection();
    return token;
}

void X11EventMonitor::removeMonitor(MonitorToken token) {
    if (registry_.remove(token)) {
        updateSelection();
    }
}

void X11EventMonitor::updateSelection() {
    bool wantLocal = registry_.localCount() > 0;
    if (wantLocal != filterInstalled_ && QCoreApplication::instance()) {
        if (wantLocal) {
            QCoreApplication::instance()->installEventFilter(this);
        } else {
            QCoreApplication::instance()->removeEventFilter(this);
        }
        filterInstalled_ = wantLocal;
    }

    bool wantGlobal = registry_.globalCount() > 0;
    if (wantGlobal == selected_ || !isConnected()) {
        return;
    }
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.bits = wantGlobal ? (XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                              XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION)
                           : 0;
    xcb_input_xi_select_events(connection_->get(), connection_->root(), 1, &mask.head);
    // A round trip, so input that follows is sure to be seen.
    std::free(xcb_get_input_focus_reply(connection_->get(), xcb_get_input_focus(connection_->get()), nullptr));
    selected_ = wantGlobal;
    heldButtons_.clear();
    dragTimer_->stop();
    drainQueuedEventsLater();
}

void X11EventMonitor::drainQueuedEventsLater() {
    // Not read here: this may run inside a handler called from readEvents.
    QMetaObject::invokeMethod(this, [this] { readEvents(); }, Qt::QueuedConnection);
}

void X11EventMonitor::loadCoreKeyboardMapping() {
    xcb_connection_t* c = connection_->get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto* reply = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
    if (!reply) {
        return;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    coreKeySyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
    coreMinKeyCode_ = setup->min_keycode;
    coreSymsPerKeyCode_ = reply->keysyms_per_keycode;
    std::free(reply);
}

std::string X11EventMonitor::unshiftedText(std::uint32_t keyCode) const {
    if (coreSymsPerKeyCode_ == 0 || keyCode < coreMinKeyCode_) {
        return {};
    }
    std::size_t index = static_cast<std::size_t>(keyCode - coreMinKeyCode_) * coreSymsPerKeyCode_;
    if (index >= coreKeySyms_.size() || coreKeySyms_[index] == 0) {
        return {};
    }
    char buffer[16] = {};
    int length = xkb_keysym_to_utf8(coreKeySyms_[index], buffer, sizeof buffer);
    // Only printable text: control keys (Return, Tab, Escape) give none.
    if (length <= 1 || static_cast<unsigned char>(buffer[0]) < 0x20 || buffer[0] == 0x7f) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(length - 1));
}

void X11EventMonitor::readEvents() {
    if (!connection_) {
        return;
    }
    xcb_connection_t* c = connection_->get();
    for (;;) {
        std::vector<std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>> batch;
        while (auto* event = xcb_poll_for_event(c)) {
            batch.emplace_back(event, &std::free);
        }
        if (batch.empty()) {
            break;
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const xcb_generic_event_t* event = batch[i].get();
            std::uint8_t type = event->response_type & 0x7f;
            if (keyboard_ && xkbEventBase_ != 0 && type == xkbEventBase_) {
                keyboard_->handleEvent(event);
                continue;
            }
            if (randrEventBase_ != 0 && (type == randrEventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                         type == randrEventBase_ + XCB_RANDR_NOTIFY)) {
                if (screensChanged_) {
                    screensChanged_();
                }
                continue;
            }
            if (type != XCB_GE_GENERIC) {
                continue;
            }
            bool moreMotionFollows = false;
            if (i + 1 < batch.size() && (batch[i + 1]->response_type & 0x7f) == XCB_GE_GENERIC) {
                const auto* next = reinterpret_cast<const xcb_ge_generic_event_t*>(batch[i + 1].get());
                moreMotionFollows = next->extension == xiOpcode_ && next->event_type == XCB_INPUT_RAW_MOTION;
            }
            handleGeneric(event, moreMotionFollows);
        }
    }
    if (connection_->hasError()) {
        // The display went away: stop listening rather than spin on a dead socket.
        notifier_->setEnabled(false);
    }
}

void X11EventMonitor::handleGeneric(const void* raw, bool moreMotionFollows) {
    const auto* generic = static_cast<const xcb_ge_generic_event_t*>(raw);
    if (generic->extension != xiOpcode_) {
        return;
    }
    const auto* event = static_cast<const xcb_input_raw_button_press_event_t*>(raw);
    switch (generic->event_type) {
    case XCB_INPUT_RAW_BUTTON_PRESS:
        handleButtonPress(event->detail);
        break;
    case XCB_INPUT_RAW_BUTTON_RELEASE:
        heldButtons_.erase(event->detail);
        if (heldButtons_.empty()) {
            dragTimer_->stop();
        }
        break;
    case XCB_INPUT_RAW_MOTION:
        // A run of motion is read once, at its end.
        if (!moreMotionFollows) {
            handleMotion();
        }
        break;
    case XCB_INPUT_RAW_KEY_PRESS:
        handleKeyPress(event->detail, event->flags);
        break;
    default:
        break;
    }
}

void X11EventMonitor::handleButtonPress(std::uint32_t button) {
    if (isScrollButton(button)) {
        if (!wantsGlobal(EventType::scrollWheel)) {
            return;
        }
        auto pointer = queryPointer();
        if (!pointer.valid) {
            return;
        }
        std::uint32_t client = clientUnder(pointer.child);
        if (isOwnWindow(client)) {
            return;
        }
        Event event;
        event.type = EventType::scrollWheel;
        event.locationInWindow = screenPoint(pointer.rootPixel);
        event.windowNumber = client;
        event.modifierFlags = modifierFlagsFromX11State(keyboard_ ? keyboard_->coreState() : 0, false);
        switch (button) {
        case 4:
            event.scrollingDeltaY = scrollPointsPerNotch;
            break;
        case 5:
            event.scrollingDeltaY = -scrollPointsPerNotch;
            break;
        case 6:
            event.scrollingDeltaX = scrollPointsPerNotch;
            break;
        default:
            event.scrollingDeltaX = -scrollPointsPerNotch;
            break;
        }
        registry_.deliverGlobal(event);
        return;
    }

    heldButtons_.insert(button);
    if (registry_.globalMask() & EventMasks::anyMouseDragged) {
        // Raw motion does not come for every pointer (XTest's among others):
        // while a button is held the pointer is also sampled.
        dragTimer_->start();
    }
    auto pointer = queryPointer();
    if (!pointer.valid) {
        return;
    }
    lastPointerPixel_ = pointer.rootPixel;
    pressTarget_ = clientUnder(pointer.child);
    pressOnOwnWindow_ = isOwnWindow(pressTarget_) || pointerInOwnWindow(pointer.child);
    EventType type = downTypeFor(button);
    if (pressOnOwnWindow_ || !wantsGlobal(type)) {
        return;
    }
    Event event;
    event.type = type;
    event.buttonNumber = buttonNumberFor(button);
    event.locationInWindow = screenPoint(pointer.rootPixel);
    event.windowNumber = pressTarget_;
    event.modifierFlags = modifierFlagsFromX11State(keyboard_ ? keyboard_->coreState() : 0, false);
    registry_.deliverGlobal(event);
}

void X11EventMonitor::handleMotion() {
    if (heldButtons_.empty()) {
        return;
    }
    EventType type = dragType();
    // Motion goes where the press went, as with the server's implicit grab.
    if (pressOnOwnWindow_ || !wantsGlobal(type)) {
        return;
    }
    auto pointer = queryPointer();
    if (!pointer.valid) {
        return;
    }
    Point previous = screenPoint(lastPointerPixel_);
    Point current = screenPoint(pointer.rootPixel);
    lastPointerPixel_ = pointer.rootPixel;
    if (previous == current) {
        return;
    }
    Event event;
    event.type = type;
    event.locationInWindow = current;
    event.windowNumber = pressTarget_;
    event.deltaX = current.x - previous.x;
    event.deltaY = previous.y - current.y;  // positive downwards
    event.buttonNumber = buttonNumberFor(*heldButtons_.begin());
    event.modifierFlags = modifierFlagsFromX11State(keyboard_ ? keyboard_->coreState() : 0, false);
    registry_.deliverGlobal(event);
}

void X11EventMonitor::handleKeyPress(std::uint32_t keyCode, std::uint32_t flags) {
    if ((flags & keyRepeatFlag) || !wantsGlobal(EventType::keyDown) || !keyboard_) {
        return;
    }
    auto info = keyboard_->keyInfo(keyCode);
    if (isModifierKeySym(info.keySym)) {
        return;
    }
    std::uint32_t focusClient = 0;
    auto* focus = xcb_get_input_focus_reply(connection_->get(), xcb_get_input_focus(connection_->get()), nullptr);
    if (focus) {
        if (focus->focus != XCB_WINDOW_NONE && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT) {
            focusClient = connection_->clientWindowContaining(focus->focus);
        }
        std::free(focus);
    }
    if (isOwnWindow(focusClient)) {
        return;
    }
    Event event;
    event.type = EventType::keyDown;
    event.keyCode = keyCode;
    event.keySym = info.keySym;
    event.characters = info.text;
    event.modifierFlags = modifierFlagsFromX11State(keyboard_->coreState(), info.keypad);
    event.windowNumber = focusClient;
    if (auto pointer = queryPointer(); pointer.valid) {
        event.locationInWindow = screenPoint(pointer.rootPixel);
    }
    registry_.deliverGlobal(event);
}

X11EventMonitor::PointerState X11EventMonitor::queryPointer() {
    PointerState state;
    auto* reply = xcb_query_pointer_reply(connection_->get(), xcb_query_pointer(connection_->get(), connection_->root()),
                                          nullptr);
    if (!reply) {
        return state;
    }
    state.rootPixel = {static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
    state.child = reply->child;
    state.valid = reply->same_screen != 0;
    std::free(reply);
    return state;
}

std::uint32_t X11EventMonitor::clientUnder(std::uint32_t rootChild) {
    if (rootChild == XCB_WINDOW_NONE) {
        return 0;
    }
    return connection_->clientWindowOf(rootChild);
}

bool X11EventMonitor::isOwnWindow(std::uint32_t client) const {
    if (client == 0) {
        return false;
    }
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->handle() && window->winId() == client) {
            return true;
        }
    }
    return false;
}

bool X11EventMonitor::pointerInOwnWindow(std::uint32_t rootChild) {
    // An embedded window of ours (a tray icon docked into the tray host's
    // panel) sits below another client's top-level: the press is ours if any
    // window on the way down to the pointer is.
    xcb_window_t window = rootChild;
    while (window != XCB_WINDOW_NONE) {
        if (isOwnWindow(window)) {
            return true;
        }
        auto* reply =
            xcb_query_pointer_reply(connection_->get(), xcb_query_pointer(connection_->get(), window), nullptr);
        if (!reply) {
            return false;
        }
        window = reply->same_screen ? reply->child : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
        std::free(reply);
    }
    return false;
}

Point X11EventMonitor::screenPoint(Point rootPixel) const {
    return screenFromRoot_ ? screenFromRoot_(rootPixel) : rootPixel;
}

EventType X11EventMonitor::dragType() const {
    if (heldButtons_.count(1)) {
        return EventType::leftMouseDragged;
    }
    if (heldButtons_.count(3)) {
        return EventType::rightMouseDragged;
    }
    return EventType::otherMouseDragged;
}

bool X11EventMonitor::wantsGlobal(EventType type) const { return (registry_.globalMask() & eventMask(type)) != 0; }

bool X11EventMonitor::eventFilter(QObject* watched, QEvent* event) {
    // Input reaches a window first and is then handed to its widgets; only
    // the window's copy is looked at, so each event is seen once.
    if (!watched->isWindowType()) {
        return false;
    }
    auto local = localEventFrom(watched, event);
    if (!local) {
        return false;
    }
    // A local monitor that answers nothing swallows the event.
    return !registry_.deliverLocal(*local).has_value();
}

Event X11EventMonitor::keyDownEvent(const QKeyEvent& key) const {
    Event event;
    event.type = EventType::keyDown;
    event.keyCode = key.nativeScanCode();
    std::uint32_t state = key.nativeModifiers() ? key.nativeModifiers() : x11StateFromQt(key.modifiers());
    bool keypad = key.modifiers() & Qt::KeypadModifier;
    if (keyboard_ && event.keyCode != 0) {
        auto info = keyboard_->keyInfo(event.keyCode);
        event.keySym = info.keySym;
        event.characters = info.text;
        keypad = info.keypad;
    } else {
        event.keySym = key.nativeVirtualKey();
        // The key's own symbol, not the shifted one, as XKB would give.
        event.characters = unshiftedText(event.keyCode);
        if (event.characters.empty()) {
            event.characters = key.text().toLower().toStdString();
        }
        if (key.key() == Qt::Key_Escape) {
            event.keySym = KeySyms::escape;
        }
    }
    event.modifierFlags = modifierFlagsFromX11State(state, keypad);
    return event;
}

std::optional<Event> X11EventMonitor::localEventFrom(QObject* watched, QEvent* qtEvent) {
    auto* window = static_cast<QWindow*>(watched);
    Event event;
    event.hasWindow = true;
    event.windowNumber = window->handle() ? static_cast<std::uint32_t>(window->winId()) : 0;
    event.windowHeight = window->height();

    auto locate = [&](QPointF position) {
        event.locationInWindow = {position.x(), window->height() - position.y()};
    };

    switch (qtEvent->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(qtEvent);
        if (key->isAutoRepeat() || isQtModifierKey(key->key())) {
            return std::nullopt;
        }
        Event keyDown = keyDownEvent(*key);
        event.type = keyDown.type;
        event.keyCode = keyDown.keyCode;
        event.keySym = keyDown.keySym;
        event.characters = keyDown.characters;
        event.modifierFlags = keyDown.modifierFlags;
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(qtEvent);
        switch (mouse->button()) {
        case Qt::LeftButton:
            event.type = EventType::leftMouseDown;
            event.buttonNumber = 0;
            break;
        case Qt::RightButton:
            event.type = EventType::rightMouseDown;
            event.buttonNumber = 1;
            break;
        default:
            event.type = EventType::otherMouseDown;
            event.buttonNumber = 2;
            break;
        }
        locate(mouse->position());
        lastLocalPosition_ = {mouse->globalPosition().x(), mouse->globalPosition().y()};
        event.modifierFlags = modifierFlagsFromX11State(x11StateFromQt(mouse->modifiers()), false);
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(qtEvent);
        if (mouse->buttons() == Qt::NoButton) {
            return std::nullopt;
        }
        event.type = (mouse->buttons() & Qt::LeftButton)    ? EventType::leftMouseDragged
                     : (mouse->buttons() & Qt::RightButton) ? EventType::rightMouseDragged
                                                            : EventType::otherMouseDragged;
        locate(mouse->position());
        Point global{mouse->globalPosition().x(), mouse->globalPosition().y()};
        event.deltaX = global.x - lastLocalPosition_.x;
        event.deltaY = global.y - lastLocalPosition_.y;
        lastLocalPosition_ = global;
        event.modifierFlags = modifierFlagsFromX11State(x11StateFromQt(mouse->modifiers()), false);
        break;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(qtEvent);
        event.type = EventType::scrollWheel;
        locate(wheel->position());
        event.scrollingDeltaX = wheel->angleDelta().x() / 120.0 * scrollPointsPerNotch;
        event.scrollingDeltaY = wheel->angleDelta().y() / 120.0 * scrollPointsPerNotch;
        event.modifierFlags = modifierFlagsFromX11State(x11StateFromQt(wheel->modifiers()), false);
        break;
    }
    default:
        return std::nullopt;
    }
    if (!(registry_.localMask() & eventMask(event.type))) {
        return std::nullopt;
    }
    return event;
}

} // namespace platform
