#include "platform/Events/X11EventMonitor.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Events/ButtonMapping.h"
#include "platform/Events/LocalEventTranslator.h"
#include "platform/Events/ModifierMapping.h"
#include "platform/Events/X11OwnWindowHitTest.h"
#include "platform/Events/XkbKeyboard.h"
#include "platform/X11/X11Connection.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <xcb/xinput.h>

#include <chrono>
#include <vector>

namespace platform {

namespace {

constexpr std::uint32_t keyRepeatFlag = XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT;

// The core button number of a Qt mouse button; 0 for one that has none here.
std::uint32_t x11Button(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        return 0;
    }
}

} // namespace

X11EventMonitor::X11EventMonitor(ScreenFromRoot screenFromRoot, const char* displayName)
    : screenFromRoot_(std::move(screenFromRoot)),
      registry_([this](std::uint64_t) { updateSelection(); }),
      merge_({[this](const X11PointerRecord::Input& input, bool moreMotionFollows) {
                  handleRecorded(input, moreMotionFollows);
              },
              [this](const X11PointerRecord::Input& input) { handleRawButton(input); }}),
      drag_(screenFromRoot_) {
    setUpConnection(displayName);
    translator_ = std::make_unique<LocalEventTranslator>(keyboard_.get(), coreKeys_, scrollPointsPerNotch);
}

X11EventMonitor::~X11EventMonitor() {
    if (filterInstalled_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    delete notifier_;
    notifier_ = nullptr;
    delete recordNotifier_;
    recordNotifier_ = nullptr;
    pointerRecord_.reset();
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
    auto version = xcbReply(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    bool usable = version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
    if (!usable) {
        // Raw events reach root-window listeners regardless of grabs only from 2.1 on.
        connection_.reset();
        return;
    }
    xiOpcode_ = xi->major_opcode;
    keyboard_ = XkbKeyboard::create(c, xkbEventBase_);
    if (!keyboard_) {
        coreKeys_ = CoreKeyMap::load(c);
    }
    screenChanges_ = std::make_unique<X11ScreenChanges>(*connection_);
    dragTimer_ = new QTimer(this);
    dragTimer_->setInterval(dragSampleInterval);
    connect(dragTimer_, &QTimer::timeout, this, [this] {
        if (!drag_.held()) {
            dragTimer_->stop();
            return;
        }
        handleMotion();
        // The pointer query may have queued events behind its reply.
        readEvents();
    });
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
    pointerRecord_ = X11PointerRecord::open(*connection_, displayName);
    if (pointerRecord_) {
        recordNotifier_ = new QSocketNotifier(pointerRecord_->fileDescriptor(), QSocketNotifier::Read, this);
        connect(recordNotifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
    }
}

MonitorToken X11EventMonitor::addGlobalMonitor(EventMask mask, GlobalMonitorHandler handler) {
    platform::assertMain();
    auto token = registry_.addGlobal(mask, std::move(handler));
    updateSelection();
    return token;
}

MonitorToken X11EventMonitor::addLocalMonitor(EventMask mask, LocalMonitorHandler handler) {
    platform::assertMain();
    auto token = registry_.addLocal(mask, std::move(handler));
    updateSelection();
    return token;
}

void X11EventMonitor::removeMonitor(MonitorToken& token) {
    platform::assertMain();
    registry_.remove(token);
}

void X11EventMonitor::updateSelection() {
    // The filter also notes the keys and clicks our windows take while global
    // key presses or clicks are watched.
    bool wantFilter = registry_.localCount() > 0 || wantsGlobal(EventType::keyDown) ||
                      wantsGlobal(EventType::leftMouseDown) || wantsGlobal(EventType::rightMouseDown) ||
                      wantsGlobal(EventType::otherMouseDown);
    if (wantFilter != filterInstalled_ && QCoreApplication::instance()) {
        if (wantFilter) {
            QCoreApplication::instance()->installEventFilter(this);
        } else {
            QCoreApplication::instance()->removeEventFilter(this);
        }
        filterInstalled_ = wantFilter;
    }

    bool wantGlobal = registry_.globalCount() > 0;
    if (wantGlobal == selected_ || !isConnected()) {
        return;
    }
    if (pointerRecord_) {
        pointerRecord_->setRecording(wantGlobal);
        if (wantGlobal && !pointerRecord_->isRecording()) {
            // A record that does not start now will not later either.
            dropPointerRecord();
        }
    }
    merge_.start(wantGlobal && pointerRecord_ != nullptr);
    selectRawEvents(wantGlobal);
    // A round trip, so input that follows is sure to be seen.
    xcbReply(xcb_get_input_focus_reply(connection_->get(), xcb_get_input_focus(connection_->get()), nullptr));
    selected_ = wantGlobal;
    drag_.clear();
    dragTimer_->stop();
    drainQueuedEventsLater();
}

void X11EventMonitor::selectRawEvents(bool wantGlobal) {
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    // Recorded pointer input comes with its motion; the raw buttons stay
    // selected beside it as its backup.
    std::uint32_t pointerBits = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
    if (!merge_.fromRecord()) {
        pointerBits |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
    }
    mask.bits = wantGlobal ? (XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | pointerBits) : 0;
    xcb_input_xi_select_events(connection_->get(), connection_->root(), 1, &mask.head);
    xcb_flush(connection_->get());
}

void X11EventMonitor::dropPointerRecord() {
    if (recordNotifier_) {
        // This may run in the notifier's own activation.
        recordNotifier_->setEnabled(false);
        recordNotifier_->deleteLater();
        recordNotifier_ = nullptr;
    }
    pointerRecord_.reset();
}

void X11EventMonitor::fallBackToRawPointer() {
    dropPointerRecord();
    if (selected_) {
        selectRawEvents(true);
        // A drag under way goes on sampled.
        sampleWhileHeld();
    }
}

void X11EventMonitor::drainQueuedEventsLater() {
    // Not read here: this may run inside a handler called from readEvents.
    QMetaObject::invokeMethod(this, [this] { readEvents(); }, Qt::QueuedConnection);
}

void X11EventMonitor::deliverArrivedInput() {
    platform::assertMain();
    if (!reading_) {
        readEvents();
    }
}

void X11EventMonitor::readEvents() {
    if (!connection_) {
        return;
    }
    reading_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{reading_};
    xcb_connection_t* c = connection_->get();
    for (;;) {
        std::vector<XcbReply<xcb_generic_event_t>> batch;
        while (auto* event = xcb_poll_for_event(c)) {
            batch.push_back(xcbReply(event));
        }
        std::vector<X11PointerRecord::Input> recorded;
        bool recordEnded = false;
        if (pointerRecord_) {
            recorded = pointerRecord_->read();
            recordEnded = !pointerRecord_->isOpen() || (merge_.fromRecord() && !pointerRecord_->isRecording());
        }
        if (batch.empty() && recorded.empty() && !recordEnded) {
            break;
        }
        // Recorded pointer input and raw key presses come on two
        // connections: the merge takes what has come of both in the order
        // of the server's times.
        merge_.beginRead(std::move(recorded), recordEnded);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const xcb_generic_event_t* event = batch[i].get();
            std::uint8_t type = event->response_type & 0x7f;
            if (keyboard_ && xkbEventBase_ != 0 && type == xkbEventBase_) {
                keyboard_->handleEvent(event);
                continue;
            }
            if (screenChanges_->isChange(type)) {
                if (screensChanged_) {
                    screensChanged_();
                }
                continue;
            }
            if (type != XCB_GE_GENERIC) {
                continue;
            }
            if (reinterpret_cast<const xcb_ge_generic_event_t*>(event)->extension == xiOpcode_) {
                // Every raw event has its time where a key press has it.
                merge_.catchUpTo(reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event)->time);
            }
            bool moreMotionFollows = false;
            if (i + 1 < batch.size() && (batch[i + 1]->response_type & 0x7f) == XCB_GE_GENERIC) {
                const auto* next = reinterpret_cast<const xcb_ge_generic_event_t*>(batch[i + 1].get());
                moreMotionFollows = next->extension == xiOpcode_ && next->event_type == XCB_INPUT_RAW_MOTION;
            }
            handleGeneric(event, moreMotionFollows);
        }
        merge_.endRead();
        if (recordEnded) {
            fallBackToRawPointer();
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
    case XCB_INPUT_RAW_BUTTON_RELEASE: {
        X11PointerRecord::Input input;
        input.kind = generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS ? X11PointerRecord::Kind::press
                                                                       : X11PointerRecord::Kind::release;
        input.button = event->detail;
        input.time = event->time;
        merge_.rawButton(input);
        break;
    }
    case XCB_INPUT_RAW_MOTION:
        // A run of motion is read once, at its end.
        if (!moreMotionFollows && !merge_.fromRecord()) {
            handleMotion();
        }
        break;
    case XCB_INPUT_RAW_KEY_PRESS:
        handleKeyPress(event->detail, event->flags, event->time);
        break;
    default:
        break;
    }
}

void X11EventMonitor::handleRawButton(const X11PointerRecord::Input& input) {
    if (input.kind == X11PointerRecord::Kind::press) {
        handleButtonPress(input.button, X11PointerState::query(*connection_), input.time);
    } else {
        handleButtonRelease(input.button);
    }
}

void X11EventMonitor::handleRecorded(const X11PointerRecord::Input& input, bool moreMotionFollows) {
    switch (input.kind) {
    case X11PointerRecord::Kind::press:
        handleButtonPress(input.button, X11PointerState::at(*connection_, input.rootPixel), input.time);
        break;
    case X11PointerRecord::Kind::release:
        handleButtonRelease(input.button);
        break;
    case X11PointerRecord::Kind::motion:
        // A run of motion is taken once, at its end.
        if (!moreMotionFollows && drag_.held()) {
            handleMotionAt(X11PointerState::at(*connection_, input.rootPixel));
        }
        break;
    }
}

void X11EventMonitor::handleButtonPress(std::uint32_t button, const X11PointerState& pointer, std::uint32_t time) {
    if (isScrollButton(button)) {
        if (!wantsGlobal(EventType::scrollWheel)) {
            return;
        }
        if (!pointer.valid) {
            return;
        }
        std::uint32_t client = clientUnder(*connection_, pointer.child);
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
        deliverGlobal(event);
        return;
    }

    if (!pointer.valid) {
        drag_.press(button, std::nullopt);
        sampleWhileHeld();
        return;
    }
    const std::uint32_t target = clientUnder(*connection_, pointer.child);
    // A press taken by one of our open pop-ups (a click outside a menu
    // closes the menu and goes nowhere else) is ours too, also when it is
    // read after the pop-up has closed on it.
    const bool onOwnWindow = isOwnWindow(target) ||
                             pointerInOwnWindow(*connection_, pointer.child, pointer.rootPixel) || ownPopupShows() ||
                             ownButtonPresses_.contains(time, button);
    drag_.press(button, PointerDrag::Press{pointer.rootPixel, target, onOwnWindow});
    sampleWhileHeld();
    EventType type = mouseDownType(button);
    if (onOwnWindow || !wantsGlobal(type)) {
        return;
    }
    Event event;
    event.type = type;
    event.buttonNumber = eventButtonNumber(button);
    event.locationInWindow = screenPoint(pointer.rootPixel);
    event.windowNumber = target;
    event.modifierFlags = modifierFlagsFromX11State(keyboard_ ? keyboard_->coreState() : 0, false);
    deliverGlobal(event);
}

void X11EventMonitor::handleButtonRelease(std::uint32_t button) {
    drag_.release(button);
    if (!drag_.held()) {
        dragTimer_->stop();
    }
}

bool X11EventMonitor::wantsDrag() const { return drag_.held() && !drag_.onOwnWindow() && wantsGlobal(drag_.type()); }

void X11EventMonitor::handleMotion() {
    if (!wantsDrag()) {
        return;
    }
    auto pointer = X11PointerState::query(*connection_);
    // Read late, the release may still be on its way while the pointer has
    // moved on after it: that move is no drag.
    if (drag_.stillHeld(pointer.buttons)) {
        handleMotionAt(pointer);
    }
}

void X11EventMonitor::handleMotionAt(const X11PointerState& pointer) {
    // Motion goes where the press went, as with the server's implicit grab.
    if (!wantsDrag() || !pointer.valid) {
        return;
    }
    if (auto event =
            drag_.moveTo(pointer.rootPixel, modifierFlagsFromX11State(keyboard_ ? keyboard_->coreState() : 0, false))) {
        deliverGlobal(*event);
    }
}

void X11EventMonitor::handleKeyPress(std::uint32_t keyCode, std::uint32_t flags, std::uint32_t time) {
    if ((flags & keyRepeatFlag) || !wantsGlobal(EventType::keyDown) || !keyboard_) {
        return;
    }
    Event event = keyboard_->keyDown(keyCode, keyboard_->coreState());
    if (isModifierKeySym(event.keySym)) {
        return;
    }
    std::uint32_t focusClient = 0;
    if (auto focus =
            xcbReply(xcb_get_input_focus_reply(connection_->get(), xcb_get_input_focus(connection_->get()), nullptr))) {
        if (focus->focus != XCB_WINDOW_NONE && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT) {
            focusClient = connection_->clientWindowContaining(focus->focus);
        }
    }
    if (isOwnKeyPress(keyCode, time, focusClient)) {
        return;
    }
    event.windowNumber = focusClient;
    if (auto pointer = X11PointerState::query(*connection_); pointer.valid) {
        event.locationInWindow = screenPoint(pointer.rootPixel);
    }
    deliverGlobal(event);
}

bool X11EventMonitor::isOwnKeyPress(std::uint32_t keyCode, std::uint32_t time, std::uint32_t focusClient) const {
    // Our window has the focus now, a pop-up of ours holds the keyboard, or
    // Qt has already handed this very press to one of our windows (which may
    // have closed on it since).
    return isOwnWindow(focusClient) || ownPopupShows() || ownKeyPresses_.contains(time, keyCode);
}

void X11EventMonitor::sampleWhileHeld() {
    // Raw motion does not come for every pointer (XTest's among others):
    // while a button is held the pointer is also sampled.
    if (!merge_.fromRecord() && drag_.held() && (registry_.globalMask() & EventMasks::anyMouseDragged)) {
        dragTimer_->start();
    }
}

Point X11EventMonitor::screenPoint(Point rootPixel) const {
    return screenFromRoot_ ? screenFromRoot_(rootPixel) : rootPixel;
}

bool X11EventMonitor::wantsGlobal(EventType type) const { return (registry_.globalMask() & eventMask(type)) != 0; }

void X11EventMonitor::deliverGlobal(Event event) {
    // Input is read as it comes, and read before the app acts on news of a
    // click that came another way (deliverArrivedInput): the time it is read
    // orders it against what the app does.
    event.timestamp = std::chrono::steady_clock::now();
    registry_.deliverGlobal(event);
}

bool X11EventMonitor::eventFilter(QObject* watched, QEvent* event) {
    // Input reaches a window first and is then handed to its widgets; only
    // the window's copy is looked at, so each event is seen once.
    if (!watched->isWindowType()) {
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        ownKeyPresses_.add(static_cast<std::uint32_t>(key->timestamp()), key->nativeScanCode());
    }
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        const auto* press = static_cast<const QMouseEvent*>(event);
        if (auto button = x11Button(press->button())) {
            ownButtonPresses_.add(static_cast<std::uint32_t>(press->timestamp()), button);
        }
    }
    if (registry_.localCount() == 0) {
        return false;
    }
    auto local = translator_->translate(*static_cast<QWindow*>(watched), *event);
    if (!local || !(registry_.localMask() & eventMask(local->type))) {
        return false;
    }
    // A local monitor that answers nothing swallows the event.
    return !registry_.deliverLocal(*local).has_value();
}

std::optional<Event> X11EventMonitor::keyDownEvent(const QKeyEvent& key) const {
    if (!isConnected() || key.nativeScanCode() == 0) {
        return std::nullopt;
    }
    return translator_->keyDownEvent(key);
}

} // namespace platform
