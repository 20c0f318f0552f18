#pragma once

#include "platform/Workspace/Workspace.h"

#include <memory>
#include <mutex>

namespace platform {

class X11Connection;

// The workspace of an X11 desktop:
//  - addresses open with the user's browser through Qt (http and https only);
//  - the frontmost application owns the window in _NET_ACTIVE_WINDOW (the
//    focused window when no window manager keeps that), read through its
//    _NET_WM_PID and WM_CLASS;
//  - activating asks the window manager to raise the application's topmost
//    window (an EWMH _NET_ACTIVE_WINDOW message); without a window manager
//    the window is raised and focused directly.
// The calls may be made from any thread.
class X11Workspace : public Workspace {
public:
    explicit X11Workspace(const char* displayName = nullptr);
    ~X11Workspace() override;

    bool openURL(const std::string& url) override;
    std::optional<RunningApplication> frontmostApplication() override;
    bool activate(pid_t pid) override;

private:
    X11Connection* connection();

    std::mutex mutex_;
    std::unique_ptr<X11Connection> connection_;
    std::string displayName_;
    bool hasDisplayName_ = false;
};

} // namespace platform
