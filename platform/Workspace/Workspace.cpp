#include "platform/Workspace/Workspace.h"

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

std::mutex& workspaceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Workspace>& sharedWorkspace() {
    static std::shared_ptr<Workspace> workspace = std::make_shared<NoWorkspace>();
    return workspace;
}

// Callers on any thread may still hold a reference to a replaced workspace.
std::vector<std::shared_ptr<Workspace>>& retiredWorkspaces() {
    static auto* retired = new std::vector<std::shared_ptr<Workspace>>();
    return *retired;
}

} // namespace

Workspace& Workspace::shared() {
    std::lock_guard lock(workspaceMutex());
    return *sharedWorkspace();
}

std::shared_ptr<Workspace> Workspace::install(std::shared_ptr<Workspace> workspace) {
    std::lock_guard lock(workspaceMutex());
    std::swap(sharedWorkspace(), workspace);
    if (workspace) {
        retiredWorkspaces().push_back(workspace);
    }
    return workspace;
}

} // namespace platform
