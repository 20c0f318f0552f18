#pragma once

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

// A running application as the desktop knows it.
struct RunningApplication {
    pid_t pid = 0;
    std::string bundleIdentifier;  // WM_CLASS class name on X11; empty when unknown
    std::string name;
};

// The desktop workspace: opening addresses in the user's browser, the
// frontmost application and bringing an application to the front.
class Workspace {
public:
    virtual ~Workspace() = default;
    // Opens an address with the user's default handler; false when it could not be handed over.
    virtual bool openURL(const std::string& url) = 0;
    // The application that owns the active window, when there is one.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Brings the application's topmost window to the front; false when it has none.
    virtual bool activate(pid_t pid) = 0;

    // The process's workspace; the entry point installs the live one.
    static Workspace& shared();
    static std::shared_ptr<Workspace> install(std::shared_ptr<Workspace> workspace);
};

} // namespace platform
