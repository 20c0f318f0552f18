#pragma once

#include "Services/Permission/Permission.h"

#include "platform/Observable/Published.h"

#include <atomic>
#include <memory>

// What the application believes about its two permissions, as two published
// flags. The flags are plain stored values (reading one never asks the
// system), written on the main thread; subscribers are called there on every
// write, also when the value did not change.
//
// Accessibility is re-read on request (the permissions window's timer) and set
// from the answer of a request; Screen Recording is read once at creation and
// afterwards changes only through requestScreenCapture().
class PermissionManager : public std::enable_shared_from_this<PermissionManager> {
public:
    // Reads both permissions from platform::PermissionProbe::shared() without
    // prompting. Once per process.
    static std::shared_ptr<PermissionManager> make();

    platform::Published<bool>& isAccessibilityTrusted() { return isAccessibilityTrusted_; }
    platform::Published<bool>& isCaptureScreenTrusted() { return isCaptureScreenTrusted_; }
    bool flag(Permission permission);

    // Re-reads Accessibility off the main thread and writes the answer on the
    // main queue. A re-check asked for while one is still running is skipped.
    void refreshAccessibility();
    // Asks for Accessibility off the main thread and stores the answer on the
    // main queue.
    void requestAccessibility();
    // Probes screen capture: true on the main queue when it works; a failure is
    // reported and sets false. Blocks: run it on the task pool. Never throws.
    void requestScreenCapture();

private:
    PermissionManager(bool accessibility, bool screenCapture)
        : isAccessibilityTrusted_(accessibility, platform::WrittenOn::mainThread),
          isCaptureScreenTrusted_(screenCapture, platform::WrittenOn::mainThread) {}

    platform::Published<bool> isAccessibilityTrusted_;
    platform::Published<bool> isCaptureScreenTrusted_;
    std::shared_ptr<std::atomic<bool>> refreshing_ = std::make_shared<std::atomic<bool>>(false);
};
