#pragma once

#include "platform/Events/PanelInputOwnership.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

class QSocketNotifier;

namespace platform {

class X11Connection;

// What the X server says of panels and their menus, on a connection of its
// own: which windows are panels, pop-up menus of other clients as they map
// and go, and whether a pointer button is down.
class X11PanelWatch : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(HostSignal, std::uint32_t window)>;

    explicit X11PanelWatch(Handler handler);
    ~X11PanelWatch() override;

    bool connected() const { return connection_ != nullptr; }
    // A panel's window: a dock (_NET_WM_WINDOW_TYPE_DOCK), or a surface a
    // desktop shell draws its bar in, shown above the clients with no
    // window manager and no window type.
    bool isPanel(std::uint32_t window);
    bool buttonHeld();
    // Hands over the menu windows that mapped or went since; never waits.
    void read();

private:
    bool isMenuWindow(std::uint32_t window);

    Handler handler_;
    std::unique_ptr<X11Connection> connection_;
    QSocketNotifier* notifier_ = nullptr;
    std::set<std::uint32_t> menus_;
};

} // namespace platform
