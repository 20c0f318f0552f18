#pragma once

#include <memory>

namespace platform {

// The system's answers about the two permissions a recording needs.
//
// On X11 "Accessibility" means that the AT-SPI bus is reachable and its
// org.a11y.Status.IsEnabled flag is true (requesting it sets that flag), and
// "Screen Recording" means that an X11 connection can grab the root window.
// Every call may block for a short, bounded time (D-Bus calls time out after
// a fraction of a second); none ever prompts or waits for the user.
class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;
    // Whether the process is trusted for Accessibility now. No prompt.
    virtual bool isAccessibilityTrusted() = 0;
    // Asks for Accessibility and returns whether the process is trusted afterwards.
    virtual bool requestAccessibility() = 0;
    // Whether the screen can be captured now, asking nothing.
    virtual bool preflightScreenCapture() = 0;
    // Tries to reach the screen content; throws a PlatformError saying why
    // it cannot be captured.
    virtual void probeScreenCapture() = 0;

    // The process's probe; until the entry point installs the live one, every
    // permission reads as missing.
    static PermissionProbe& shared();
    static std::shared_ptr<PermissionProbe> install(std::shared_ptr<PermissionProbe> probe);
};

} // namespace platform
