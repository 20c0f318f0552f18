#pragma once

#include "platform/Notifications/NotificationCenter.h"
#include "platform/Observable/Published.h"
#include "platform/Updater/Updater.h"

#include <functional>
#include <memory>

class QAction;
class QObject;

// Mirrors the updater's "a check may start now" flag: it holds the current
// value from the start and follows every change.
class CheckForUpdatesViewModel {
public:
    explicit CheckForUpdatesViewModel(platform::Updater& updater);
    platform::Published<bool>& canCheckForUpdates() { return canCheckForUpdates_; }

private:
    platform::Published<bool> canCheckForUpdates_{false};
    platform::ObserverToken subscription_;
};

// The "Check for Updates…" entry. A tray app has no application menu, so the
// entry lives in the tray's context menu, right before quit. Each call makes
// a new action (menus are built anew each time they open): enabled exactly
// while a check may start, and choosing it starts the user's check.
class CheckForUpdatesView {
public:
    static QAction* makeAction(platform::Updater& updater, std::function<void()> check, QObject* parent);
};
