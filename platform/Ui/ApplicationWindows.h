#pragma once

#include <functional>
#include <memory>

namespace platform {

// Taking the application off the screen before the screen is grabbed, and
// what the window system can say about how windows are drawn.
class ApplicationWindows {
public:
    virtual ~ApplicationWindows() = default;

    // Hides every shown top-level window of the application. `whenGone` runs
    // once, on the main thread and never inside this call, when the window
    // system no longer shows any of them: on X11 once the server has unmapped
    // every one (its unmap notice came back) and, under a compositing manager,
    // once the compositor has drawn the screen again after that.
    virtual void hideApplication(std::function<void()> whenGone) = 0;

    // True when a compositing manager runs, so translucent windows show what
    // lies beneath them (X11: _NET_WM_CM_S<screen> has an owner).
    virtual bool hasCompositor() = 0;

    // The process's instance; the default works on every Qt platform (on
    // platforms other than X11 windows count as gone once hidden).
    static ApplicationWindows& shared();
    static std::shared_ptr<ApplicationWindows> install(std::shared_ptr<ApplicationWindows> windows);
};

} // namespace platform
