#include "platform/Events/EventMonitor.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Shared/InstalledInstance.h"

#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Keeps its monitors but receives no input.
class InertEventMonitor : public EventMonitor {
public:
    MonitorToken addGlobalMonitor(EventMask mask, GlobalMonitorHandler handler) override {
        return registry_.addGlobal(mask, std::move(handler));
    }
    MonitorToken addLocalMonitor(EventMask mask, LocalMonitorHandler handler) override {
        return registry_.addLocal(mask, std::move(handler));
    }
    void removeMonitor(MonitorToken& token) override { registry_.remove(token); }

private:
    MonitorRegistry registry_;
};

InstalledInstance<EventMonitor>& sharedMonitor() {
    static auto* instance = new InstalledInstance<EventMonitor>(std::make_shared<InertEventMonitor>());
    return *instance;
}

} // namespace

EventMonitor& EventMonitor::shared() {
    return sharedMonitor().get();
}

std::shared_ptr<EventMonitor> EventMonitor::sharedPointer() {
    return sharedMonitor().pointer();
}

std::shared_ptr<EventMonitor> EventMonitor::install(std::shared_ptr<EventMonitor> monitor) {
    return sharedMonitor().install(std::move(monitor));
}

struct MonitorToken::Issuer {
    MonitorRegistry* registry;
};

MonitorToken::MonitorToken(MonitorToken&& other) noexcept
    : id(std::exchange(other.id, 0)), issuer_(std::exchange(other.issuer_, {})) {}

MonitorToken& MonitorToken::operator=(MonitorToken&& other) noexcept {
    if (this != &other) {
        reset();
        id = std::exchange(other.id, 0);
        issuer_ = std::exchange(other.issuer_, {});
    }
    return *this;
}

void MonitorToken::reset() {
    if (auto issuer = std::exchange(issuer_, {}).lock(); issuer && issuer->registry) {
        assertMain();
        issuer->registry->removeId(id);
    }
}

MonitorRegistry::MonitorRegistry(std::function<void(std::uint64_t id)> removed)
    : removed_(std::move(removed)), issuer_(std::make_shared<MonitorToken::Issuer>(MonitorToken::Issuer{this})) {}

MonitorRegistry::~MonitorRegistry() {
    // Tokens dropped from here on, by the handlers going below among others,
    // find nothing to remove.
    issuer_->registry = nullptr;
    issuer_.reset();
}

MonitorToken MonitorRegistry::issue(std::uint64_t id) { return MonitorToken(id, issuer_); }

MonitorToken MonitorRegistry::addGlobal(EventMask mask, GlobalMonitorHandler handler) {
    assertMain();
    const std::uint64_t id = nextId_++;
    Entry entry;
    entry.mask = mask;
    entry.global = true;
    entry.globalHandler = std::make_shared<GlobalMonitorHandler>(std::move(handler));
    entries_.emplace(id, std::move(entry));
    return issue(id);
}

MonitorToken MonitorRegistry::addLocal(EventMask mask, LocalMonitorHandler handler) {
    assertMain();
    const std::uint64_t id = nextId_++;
    Entry entry;
    entry.mask = mask;
    entry.global = false;
    entry.localHandler = std::make_shared<LocalMonitorHandler>(std::move(handler));
    entries_.emplace(id, std::move(entry));
    return issue(id);
}

bool MonitorRegistry::remove(MonitorToken& token) {
    assertMain();
    auto issuer = token.issuer_.lock();
    if (!issuer || issuer != issuer_) {
        return false;
    }
    token.issuer_.reset();
    return removeId(token.id);
}

bool MonitorRegistry::removeId(std::uint64_t id) {
    auto found = entries_.find(id);
    if (found == entries_.end()) {
        return false;
    }
    // Out of the map before it is destroyed: a handler holding a token may
    // drop it as it goes.
    auto entry = std::move(found->second);
    entries_.erase(found);
    if (removed_) {
        removed_(id);
    }
    return true;
}

std::size_t MonitorRegistry::globalCount() const {
    std::size_t count = 0;
    for (const auto& [id, entry] : entries_) {
        count += entry.global ? 1 : 0;
    }
    return count;
}

std::size_t MonitorRegistry::localCount() const { return entries_.size() - globalCount(); }

EventMask MonitorRegistry::globalMask() const {
    EventMask mask = 0;
    for (const auto& [id, entry] : entries_) {
        if (entry.global) {
            mask |= entry.mask;
        }
    }
    return mask;
}

EventMask MonitorRegistry::localMask() const {
    EventMask mask = 0;
    for (const auto& [id, entry] : entries_) {
        if (!entry.global) {
            mask |= entry.mask;
        }
    }
    return mask;
}

void MonitorRegistry::deliverGlobal(const Event& event) {
    assertMain();
    const EventMask bit = eventMask(event.type);
    std::vector<std::uint64_t> ids;
    for (const auto& [id, entry] : entries_) {
        if (entry.global && (entry.mask & bit)) {
            ids.push_back(id);
        }
    }
    for (auto id : ids) {
        auto found = entries_.find(id);
        if (found == entries_.end()) {
            continue;  // removed by an earlier handler of this delivery
        }
        auto handler = found->second.globalHandler;
        if (handler && *handler) {
            (*handler)(event);
        }
    }
}

std::optional<Event> MonitorRegistry::deliverLocal(const Event& event) {
    assertMain();
    const EventMask bit = eventMask(event.type);
    std::vector<std::uint64_t> ids;
    for (const auto& [id, entry] : entries_) {
        if (!entry.global && (entry.mask & bit)) {
            ids.push_back(id);
        }
    }
    std::optional<Event> current = event;
    for (auto id : ids) {
        auto found = entries_.find(id);
        if (found == entries_.end()) {
            continue;
        }
        auto handler = found->second.localHandler;
        if (handler && *handler) {
            current = (*handler)(*current);
            if (!current) {
                return std::nullopt;
            }
        }
    }
    return current;
}

} // namespace platform
