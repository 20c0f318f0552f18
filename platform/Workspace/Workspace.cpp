/*
 * Holds the process-wide workspace. A NoWorkspace refuses every request until install() replaces
 * it, and shared() and install() both forward to one InstalledInstance.
 */
#include "platform/Workspace/Workspace.h"

#include "platform/Shared/InstalledInstance.h"

#include <mutex>
#include <vector>

namespace platform {
namespace {

// Until the entry point installs the live workspace nothing is opened.
class NoWorkspace : public Workspace {
public:
    bool openURL(const std::string&) override { return false; }
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
    bool activate(pid_t) override { return false; }
};

InstalledInstance<Workspace>& sharedWorkspace() {
    // The holder is allocated once and never deleted, so static destruction never tears it down.
    static auto* instance = new InstalledInstance<Workspace>(std::make_shared<NoWorkspace>());
    return *instance;
}

} // namespace

Workspace& Workspace::shared() {
    return sharedWorkspace().get();
}

std::shared_ptr<Workspace> Workspace::install(std::shared_ptr<Workspace> workspace) {
    return sharedWorkspace().install(std::move(workspace));
}

} // namespace platform
