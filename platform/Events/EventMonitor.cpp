#include "platform/Events/EventMonitor.h"

#include "platform/Shared/InstalledInstance.h"

#include <mutex>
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
    void removeMonitor(MonitorToken token) override { registry_.remove(token); }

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

MonitorToken MonitorRegistry::addGlobal(EventMask mask, GlobalMonitorHandler handler) {
    MonitorToken token{nextId_++};
    Entry entry;
    entry.mask = mask;
    entry.global = true;
    entry.globalHandler = std::make_shared<GlobalMonitorHandler>(std::move(handler));
    entries_.emplace(token.id, std::move(entry));
    return token;
}

MonitorToken MonitorRegistry::addLocal(EventMask mask, LocalMonitorHandler handler) {
    MonitorToken token{nextId_++};
    Entry entry;
    entry.mask = mask;
    entry.global = false;
    entry.localHandler = std::make_shared<LocalMonitorHandler>(std::move(handler));
    entries_.emplace(token.id, std::move(entry));
    return token;
}

bool MonitorRegistry::remove(MonitorToken token) { return entries_.erase(token.id) > 0; }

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
