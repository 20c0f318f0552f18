#pragma once

#include "platform/Events/EventMonitor.h"
#include "platform/Events/PointerDrag.h"
#include "platform/Events/PointerInputMerge.h"
#include "platform/Events/X11OwnWindowHitTest.h"
#include "platform/Events/X11PointerRecord.h"
#include "platform/Events/X11PointerState.h"
#include "platform/Events/X11ScreenChanges.h"
#include "platform/Events/XkbKeyboard.h"

#include <QObject>

#include <functional>
#include <string>
#include <memory>

class QKeyEvent;
class QSocketNotifier;
class QTimer;

namespace platform {

class LocalEventTranslator;
class X11Connection;

// Global monitors over XInput2 raw events on the root window, read on the
// main thread from a connection of their own; local monitors over the
// application's own Qt input events. An event aimed at one of our own
// windows reaches only local monitors, any other only global monitors.
// Pointer input comes through the server's RECORD extension where it has
// one, each event with the place it happened at (a raw event has none, and
// the pointer may have moved on before the event is read); without it the
// pointer's place is asked for as each raw event is read. Raw button events
// are read while recording too, so that when the record ends before the
// monitors go (its connection killed, its context freed) the monitor goes
// on with raw events and no press is lost or taken twice.
//
//  - a button press is a mouse down (buttons 4 to 7 are scroll notches of
//    scrollPointsPerNotch points each);
//  - pointer motion with a button held is a drag, its delta the movement
//    since the previous mouse event;
//  - a key press is a key down with the unshifted key text and the modifier
//    flags of KeyModifiers.h; autorepeat and modifier-only presses are not.
class X11EventMonitor : public QObject, public EventMonitor {
    Q_OBJECT
public:
    // Turns a root-window pixel position into global points (origin at the
    // bottom left of the primary screen, y up).
    using ScreenFromRoot = std::function<Point(Point rootPixel)>;

    static constexpr double scrollPointsPerNotch = 10.0;
    // How often the pointer is sampled while a button is held.
    static constexpr int dragSampleInterval = 16;

    explicit X11EventMonitor(ScreenFromRoot screenFromRoot, const char* displayName = nullptr);
    ~X11EventMonitor() override;

    // False when no X display could be reached: global monitors then see nothing.
    bool isConnected() const;
    // False when the server has no XKB: global key presses then go unseen.
    bool readsKeyboard() const { return keyboard_ != nullptr; }
    // Whether pointer input comes recorded rather than raw now.
    bool recordsPointer() const { return merge_.fromRecord(); }
    // The record pointer input comes from; nothing once it has ended or on a
    // server without RECORD. For tests that end it from outside.
    const X11PointerRecord* pointerRecord() const { return pointerRecord_.get(); }
    // Called on the main thread when the screens' layout changes (RandR).
    void setScreensChangedHandler(std::function<void()> handler) { screensChanged_ = std::move(handler); }
    MonitorToken addGlobalMonitor(EventMask mask, GlobalMonitorHandler handler) override;
    MonitorToken addLocalMonitor(EventMask mask, LocalMonitorHandler handler) override;
    void removeMonitor(MonitorToken& token) override;
    void deliverArrivedInput() override;
    // Through the keyboard map the global monitors read presses with; nothing
    // without a display or for a press the server did not make (no key code).
    std::optional<Event> keyDownEvent(const QKeyEvent& key) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpConnection(const char* displayName);
    void updateSelection();
    // Selects the raw events the global monitors need now.
    void selectRawEvents(bool wantGlobal);
    // The record ended on its own: pointer input is read raw from now on.
    void fallBackToRawPointer();
    // Stops watching the record and lets it go.
    void dropPointerRecord();
    void readEvents();
    // Reads, on a later turn of the loop, events that a reply pulled into
    // xcb's queue without waking the socket notifier.
    void drainQueuedEventsLater();
    void handleGeneric(const void* event, bool moreMotionFollows);
    void handleRecorded(const X11PointerRecord::Input& input, bool moreMotionFollows);
    // A press or release read raw, its place unknown.
    void handleRawButton(const X11PointerRecord::Input& input);
    void handleButtonPress(std::uint32_t button, const X11PointerState& pointer, std::uint32_t time);
    void handleButtonRelease(std::uint32_t button);
    // Whether a button is held for a drag the global monitors watch.
    bool wantsDrag() const;
    // Raw motion: the pointer's place asked for now.
    void handleMotion();
    void handleMotionAt(const X11PointerState& pointer);
    void handleKeyPress(std::uint32_t keyCode, std::uint32_t flags, std::uint32_t time);
    // Whether a raw key press went to one of our own windows or pop-ups.
    bool isOwnKeyPress(std::uint32_t keyCode, std::uint32_t time, std::uint32_t focusClient) const;
    // While a button is held the pointer is sampled, for drags.
    void sampleWhileHeld();
    Point screenPoint(Point rootPixel) const;
    bool wantsGlobal(EventType type) const;
    // Hands an input read now to the global monitors, stamped with the time.
    void deliverGlobal(Event event);

    ScreenFromRoot screenFromRoot_;
    MonitorRegistry registry_;
    std::unique_ptr<X11Connection> connection_;
    std::unique_ptr<XkbKeyboard> keyboard_;
    std::unique_ptr<X11PointerRecord> pointerRecord_;
    // Recorded and raw pointer input, in the server's order.
    PointerInputMerge merge_;
    PointerDrag drag_;
    std::unique_ptr<X11ScreenChanges> screenChanges_;
    QSocketNotifier* notifier_ = nullptr;
    // True while readEvents delivers: a handler asking for arrived input
    // then gets it from the same read.
    bool reading_ = false;
    QSocketNotifier* recordNotifier_ = nullptr;
    QTimer* dragTimer_ = nullptr;
    std::uint8_t xiOpcode_ = 0;
    std::uint8_t xkbEventBase_ = 0;
    std::function<void()> screensChanged_;
    // Without XKB: the core keyboard map, for the unshifted symbol of a key.
    CoreKeyMap coreKeys_;
    // Our own windows' input, for the local monitors.
    std::unique_ptr<LocalEventTranslator> translator_;
    OwnPresses ownKeyPresses_;
    // Button presses Qt gave our windows (a click outside an open menu goes
    // to the menu, which closes on it).
    OwnPresses ownButtonPresses_;
    bool selected_ = false;
    bool filterInstalled_ = false;
};

} // namespace platform
