/*
 * Implements ApplicationWindows on Qt, waiting on Qt's own xcb connection under X11.
 * hideApplication records which visible top-level windows the server has mapped, hides them and
 * queues a Wait. The native event filter strikes windows off each Wait as their unmap notices
 * arrive and, under a compositor, clears its frame flag on a later Damage event from the overlay
 * window. finish() dispatches each Wait with nothing left, and gives back the Damage object and
 * overlay once no Wait needs a frame.
 */
#include "platform/Ui/ApplicationWindows.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Shared/InstalledInstance.h"
#include "platform/Tray/StatusItem.h"
#include "platform/X11/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace platform {
namespace {

// Reads the screen number after the dot that follows the last colon of DISPLAY: ":1.2" gives 2,
// "host:0" gives 0. No DISPLAY, or no dot, means screen 0.
int defaultScreenNumber() {
    const char* display = std::getenv("DISPLAY");
    if (!display) {
        return 0;
    }
    std::string text(display);
    auto colon = text.rfind(':');
    auto dot = text.find('.', colon == std::string::npos ? 0 : colon);
    if (dot == std::string::npos) {
        return 0;
    }
    return std::atoi(text.c_str() + dot + 1);
}

xcb_window_t rootOf(xcb_connection_t* connection) {
    int number = defaultScreenNumber();
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Counts the number down while walking the screens. With ":0.1" the second screen's root is
    // returned; a number beyond the screen count falls back to the first screen's root.
    for (; iterator.rem; --number, xcb_screen_next(&iterator)) {
        if (number == 0) {
            return iterator.data->root;
        }
    }
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// Waits on Qt's own connection, where the unmap notices of our windows
// arrive, for the windows to go and (under a compositor) for the next
// picture the compositor draws on the root window.
class QtApplicationWindows : public ApplicationWindows, public QAbstractNativeEventFilter {
public:
    void hideApplication(std::function<void()> whenGone) override;
    bool hasCompositor() override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Wait {
        std::set<xcb_window_t> mapped;
        bool awaitingFrame = false;
        std::function<void()> whenGone;
    };
    void finish();
    bool ensureDamage(xcb_connection_t* connection);

    std::vector<Wait> waits_;
    bool filterInstalled_ = false;
    // The Damage lookup happens once. The connection it succeeded on is the only one the Damage
    // object and the overlay window are used with.
    bool damageQueried_ = false;
    std::uint8_t damageEvent_ = 0;
    xcb_damage_damage_t damage_ = 0;
    xcb_window_t overlayWindow_ = 0;
    xcb_connection_t* damageConnection_ = nullptr;
};

bool QtApplicationWindows::hasCompositor() {
    xcb_connection_t* connection = qtConnection();
    std::unique_ptr<X11Connection> own;
    if (!connection) {
        // Without Qt's xcb connection, only a named platform other than xcb counts as compositing.
        // An empty platform name still tries a connection of its own below.
        if (QGuiApplication::platformName() != "" && QGuiApplication::platformName() != "xcb") {
            // Offscreen and others draw translucency themselves.
            return true;
        }
        own = X11Connection::open();
        if (!own) {
            return false;
        }
        connection = own->get();
    }
    return compositingManagerRuns(connection, defaultScreenNumber());
}

bool QtApplicationWindows::ensureDamage(xcb_connection_t* connection) {
    // A failed lookup leaves damageConnection_ null, so every later call returns false without
    // asking again.
    if (!damageQueried_) {
        damageQueried_ = true;
        auto notifyEvent = damageNotifyEvent(connection);
        if (!notifyEvent) {
            return false;
        }
        damageEvent_ = *notifyEvent;
        damageConnection_ = connection;
    }
    return damageConnection_ == connection;
}

void QtApplicationWindows::hideApplication(std::function<void()> whenGone) {
    assertMain();
    std::vector<QPointer<QWidget>> shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The tray icon stays: the application must stay reachable.
        if (widget->isVisible() && !StatusItem::isStatusItemWindow(widget)) {
            shown.emplace_back(widget);
        }
    }
    xcb_connection_t* connection = qtConnection();
    // On a platform with no xcb connection, windows count as gone once hidden. The callback is
    // still queued rather than run inside this call.
    if (!connection) {
        for (auto& widget : shown) {
            if (widget) {
                widget->hide();
            }
        }
        Dispatch::main().async(std::move(whenGone));
        return;
    }
    if (!filterInstalled_) {
        filterInstalled_ = true;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    Wait wait;
    wait.whenGone = std::move(whenGone);
    // Only a window the server shows sends an unmap notice when hidden.
    for (auto& widget : shown) {
        if (!widget || !widget->windowHandle()) {
            continue;
        }
        const auto id = static_cast<xcb_window_t>(widget->winId());
        auto attributes =
            xcbReply(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr));
        if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED) {
            wait.mapped.insert(id);
        }
    }
    // A frame is awaited only when some window will unmap, a compositor runs, Damage works on this
    // connection and Composite is present. Otherwise the wait ends on unmap notices alone.
    if (!wait.mapped.empty() && hasCompositor() && ensureDamage(connection) &&
        xcb_get_extension_data(connection, &xcb_composite_id)->present) {
        if (damage_ == 0) {
            // The compositor draws the screen into its overlay window; a
            // change there is a new frame. (The overlay window exists while
            // the compositor holds it; our reference is given back once the
            // frame is seen.)
            auto overlay = xcbReply(xcb_composite_get_overlay_window_reply(
                connection, xcb_composite_get_overlay_window(connection, rootOf(connection)), nullptr));
            if (overlay) {
                overlayWindow_ = overlay->overlay_win;
                damage_ = xcb_generate_id(connection);
                xcb_damage_create(connection, damage_, overlayWindow_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            }
        }
        wait.awaitingFrame = damage_ != 0;
    }
    for (auto& widget : shown) {
        if (widget) {
            widget->hide();
        }
    }
    xcb_flush(connection);
    waits_.push_back(std::move(wait));
    // Ends at once, by queueing whenGone, a wait with nothing mapped and no frame to await, for
    // instance when no window was mapped.
    finish();
    // A notice the server never sends (a window torn down behind our back)
    // must not keep the capture waiting for ever.
    QTimer::singleShot(std::chrono::milliseconds(1500), [this] {
        for (auto& pending : waits_) {
            pending.mapped.clear();
            pending.awaitingFrame = false;
        }
        finish();
    });
}

void QtApplicationWindows::finish() {
    bool framesAwaited = false;
    for (const auto& wait : waits_) {
        framesAwaited |= wait.awaitingFrame;
    }
    // The Damage object and the overlay reference are given back only when no remaining wait needs
    // a frame.
    if (!framesAwaited && damage_ != 0 && damageConnection_) {
        xcb_damage_destroy(damageConnection_, damage_);
        xcb_composite_release_overlay_window(damageConnection_, rootOf(damageConnection_));
        xcb_flush(damageConnection_);
        damage_ = 0;
        overlayWindow_ = 0;
    }
    for (auto it = waits_.begin(); it != waits_.end();) {
        if (it->mapped.empty() && !it->awaitingFrame) {
            Dispatch::main().async(std::move(it->whenGone));
            it = waits_.erase(it);
        } else {
            ++it;
        }
    }
}

bool QtApplicationWindows::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || waits_.empty()) {
        return false;
    }
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit of response_type marks an event another client sent; only the server's own unmap
    // notices count.
    const std::uint8_t type = event->response_type & 0x7f;
    const bool synthetic = (event->response_type & 0x80) != 0;
    if (type == XCB_UNMAP_NOTIFY && !synthetic) {
        auto* unmap = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
        bool changed = false;
        for (auto& wait : waits_) {
            changed |= wait.mapped.erase(unmap->window) > 0;
        }
        if (changed) {
            // The compositor's next picture must come after the last unmap:
            // clear what it reported so far so the next notice is new.
            if (damage_ != 0 && damageConnection_) {
                xcb_damage_subtract(damageConnection_, damage_, XCB_NONE, XCB_NONE);
                xcb_flush(damageConnection_);
            }
            finish();
        }
    } else if (damageEvent_ != 0 && type == damageEvent_) {
        bool changed = false;
        for (auto& wait : waits_) {
            // Only waits whose windows have all unmapped take this frame. A wait still expecting
            // an unmap needs a frame drawn after it.
            if (wait.mapped.empty() && wait.awaitingFrame) {
                wait.awaitingFrame = false;
                changed = true;
            }
        }
        if (damageConnection_ && damage_ != 0) {
            // Subtracting the whole damaged region lets the non-empty report level send a new
            // notice on the next drawing.
            xcb_damage_subtract(damageConnection_, damage_, XCB_NONE, XCB_NONE);
            xcb_flush(damageConnection_);
        }
        if (changed) {
            finish();
        }
    }
    // Never consumes the event: Qt still handles every notice.
    return false;
}

// One holder for the whole process, created on first use and seeded with the Qt implementation;
// install() replaces what it holds.
InstalledInstance<ApplicationWindows>& sharedWindows() {
    static auto* instance = new InstalledInstance<ApplicationWindows>(std::make_shared<QtApplicationWindows>());
    return *instance;
}

} // namespace

ApplicationWindows& ApplicationWindows::shared() {
    return sharedWindows().get();
}

std::shared_ptr<ApplicationWindows> ApplicationWindows::install(std::shared_ptr<ApplicationWindows> windows) {
    return sharedWindows().install(std::move(windows));
}

} // namespace platform
