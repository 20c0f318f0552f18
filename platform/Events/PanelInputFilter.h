#pragma once

#include "platform/Events/EventMonitor.h"
#include "platform/Events/PanelInputOwnership.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace platform {

class StatusNotifierHostCalls;
class X11PanelWatch;

// The process's monitors, over another backend's: local monitors are the
// backend's; global monitors see the backend's global input less what was
// made on our own item in a panel (PanelInputOwnership), and held-press
// monitors hear of the presses held meanwhile. Until statusItemOnPanel()
// every input goes on at once, as the backend gives it.
class PanelInputFilter : public QObject, public EventMonitor {
    Q_OBJECT
public:
    // Turns a root-window pixel into the space of the backend's event
    // locations, for the places the host's calls carry.
    using ScreenFromRoot = std::function<Point(Point rootPixel)>;

    PanelInputFilter(std::shared_ptr<EventMonitor> backend, ScreenFromRoot screenFromRoot);
    ~PanelInputFilter() override;

    MonitorToken addGlobalMonitor(EventMask mask, GlobalMonitorHandler handler) override;
    MonitorToken addLocalMonitor(EventMask mask, LocalMonitorHandler handler) override;
    // Hears of the presses on panels held until it is known whose they are.
    MonitorToken addHeldPressMonitor(HeldPressMonitor monitor) override;
    void removeMonitor(MonitorToken& token) override;
    void deliverArrivedInput() override;
    void statusItemOnPanel() override;
    std::optional<Event> keyDownEvent(const QKeyEvent& key) const override { return backend_->keyDownEvent(key); }

    const PanelInputOwnership& ownership() const { return ownership_; }
    // Whether the host's calls on our item are being read.
    bool readsHostCalls() const;

private:
    // The backend's monitor follows what the global monitors want.
    void updateBackendMonitor();
    void fromBackend(const Event& event);
    // What the host said, as it waits for a settle.
    struct HostWord {
        HostSignal signal;
        std::uint32_t window = 0;
        ItemCall call;
    };

    // Reads the host's calls and the menu windows that have arrived. A
    // closing signal (and all after it) waits for a settle: the input that
    // reached us before it was made while the menu showed. So does a call
    // on the item: the press it answers was made before it and has most
    // likely arrived, with any press made just before that one.
    void readHost();
    void hostSignal(const HostWord& word);
    void apply(const HostWord& word);
    // Reads input first, then the host: what closed a menu counts as made
    // while it showed.
    void settle();
    void scheduleCheck();

    std::shared_ptr<EventMonitor> backend_;
    ScreenFromRoot screenFromRoot_;
    MonitorRegistry registry_;
    std::optional<MonitorToken> backendToken_;
    EventMask backendMask_ = 0;
    PanelInputOwnership ownership_;
    std::unique_ptr<StatusNotifierHostCalls> hostCalls_;
    std::unique_ptr<X11PanelWatch> panels_;
    QTimer* checkTimer_ = nullptr;
    bool deciding_ = false;
    bool settling_ = false;
    bool settleQueued_ = false;
    bool closing_ = false;
    std::deque<HostWord> waiting_;
};

} // namespace platform
