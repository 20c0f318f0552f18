/*
 * Keeps the process-wide event monitor, an inert one until another is installed, and the registry
 * that monitors keep their handlers in. Each registration gets a fresh id and a move-only token
 * that reaches back to the registry through a shared Issuer; the registry clears that link when
 * destroyed, so tokens outliving it do nothing. Delivery snapshots the matching ids, then copies
 * each entry before calling it, so handlers may add or remove monitors, their own included, while
 * an event is delivered.
 */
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
    // Never deleted, so it stays usable while statics are torn down at exit.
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

// Leaves the source with id 0 and no issuer, so resetting it removes nothing.
MonitorToken::MonitorToken(MonitorToken&& other) noexcept
    : id(std::exchange(other.id, 0)), issuer_(std::exchange(other.issuer_, {})) {}

MonitorToken& MonitorToken::operator=(MonitorToken&& other) noexcept {
    if (this != &other) {
        // Removes this token's own monitor before taking over the other's.
        reset();
        id = std::exchange(other.id, 0);
        issuer_ = std::exchange(other.issuer_, {});
    }
    return *this;
}

void MonitorToken::reset() {
    // Clearing the issuer first makes a second reset do nothing; the lock fails once the registry
    // has dropped its issuer.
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

MonitorToken MonitorRegistry::add(Entry entry) {
    assertMain();
    // Ids grow with each add, so a stale token cannot remove a later monitor.
    const std::uint64_t id = nextId_++;
    entries_.emplace(id, std::move(entry));
    return issue(id);
}

MonitorToken MonitorRegistry::addGlobal(EventMask mask, GlobalMonitorHandler handler) {
    Entry entry;
    entry.mask = mask;
    // Handlers are held by shared_ptr, so the entry copies made during delivery share them instead
    // of copying the functions.
    entry.globalHandler = std::make_shared<GlobalMonitorHandler>(std::move(handler));
    return add(std::move(entry));
}

MonitorToken MonitorRegistry::addLocal(EventMask mask, LocalMonitorHandler handler) {
    Entry entry;
    entry.mask = mask;
    entry.kind = Kind::local;
    entry.localHandler = std::make_shared<LocalMonitorHandler>(std::move(handler));
    return add(std::move(entry));
}

MonitorToken MonitorRegistry::addHeldPress(HeldPressMonitor monitor) {
    Entry entry;
    entry.kind = Kind::heldPress;
    entry.heldPress = std::make_shared<HeldPressMonitor>(std::move(monitor));
    return add(std::move(entry));
}

bool MonitorRegistry::remove(MonitorToken& token) {
    assertMain();
    auto issuer = token.issuer_.lock();
    // A token from another registry, or one already removed, is left as it is and reports false.
    if (!issuer || issuer != issuer_) {
        return false;
    }
    token.issuer_.reset();
    return removeId(token.id);
}

bool MonitorRegistry::removeId(std::uint64_t id) {
    // An unknown id, such as one already removed, returns false.
    auto found = entries_.find(id);
    if (found == entries_.end()) {
        return false;
    }
    // Out of the map before it is destroyed: a handler holding a token may
    // drop it as it goes.
    auto entry = std::move(found->second);
    entries_.erase(found);
    if (removed_) {
        // The moved-out entry is destroyed only after this callback, when the function returns.
        removed_(id);
    }
    return true;
}

std::size_t MonitorRegistry::count(Kind kind) const {
    std::size_t count = 0;
    for (const auto& [id, entry] : entries_) {
        count += entry.kind == kind ? 1 : 0;
    }
    return count;
}

EventMask MonitorRegistry::mask(Kind kind) const {
    EventMask mask = 0;
    for (const auto& [id, entry] : entries_) {
        if (entry.kind == kind) {
            // For example, local monitors for keyDown and scrollWheel give bits 10 and 22 set.
            mask |= entry.mask;
        }
    }
    return mask;
}

std::size_t MonitorRegistry::globalCount() const { return count(Kind::global); }

std::size_t MonitorRegistry::localCount() const { return count(Kind::local); }

EventMask MonitorRegistry::globalMask() const { return mask(Kind::global); }

EventMask MonitorRegistry::localMask() const { return mask(Kind::local); }

template <typename Visit>
void MonitorRegistry::forEach(Kind kind, EventMask bit, Visit visit) {
    assertMain();
    std::vector<std::uint64_t> ids;
    for (const auto& [id, entry] : entries_) {
        // Held-press monitors take every press, whatever the bit.
        if (entry.kind == kind && (kind == Kind::heldPress || (entry.mask & bit))) {
            ids.push_back(id);
        }
    }
    for (auto id : ids) {
        auto found = entries_.find(id);
        if (found == entries_.end()) {
            continue;  // removed by an earlier handler of this delivery
        }
        // A copy of the entry's handlers: one removed while it runs stays
        // alive until it returns.
        const Entry entry = found->second;
        // A false from visit stops the delivery to later monitors.
        if (!visit(entry)) {
            return;
        }
    }
}

void MonitorRegistry::deliverGlobal(const Event& event) {
    forEach(Kind::global, eventMask(event.type), [&](const Entry& entry) {
        // Empty handlers are skipped but do not stop delivery to the rest.
        if (entry.globalHandler && *entry.globalHandler) {
            (*entry.globalHandler)(event);
        }
        return true;
    });
}

std::optional<Event> MonitorRegistry::deliverLocal(const Event& event) {
    std::optional<Event> current = event;
    forEach(Kind::local, eventMask(event.type), [&](const Entry& entry) {
        if (entry.localHandler && *entry.localHandler) {
            // Each handler gets what the previous one returned; one returning nothing swallows the
            // event and ends the loop.
            current = (*entry.localHandler)(*current);
        }
        return current.has_value();
    });
    return current;
}

void MonitorRegistry::deliverHeld(const Event& press) {
    forEach(Kind::heldPress, 0, [&](const Entry& entry) {
        // addHeldPress always sets heldPress; only its callbacks may be empty.
        if (entry.heldPress->held) {
            entry.heldPress->held(press);
        }
        return true;
    });
}

void MonitorRegistry::deliverWithdrawn(std::uint64_t heldPress) {
    forEach(Kind::heldPress, 0, [&](const Entry& entry) {
        if (entry.heldPress->withdrawn) {
            entry.heldPress->withdrawn(heldPress);
        }
        return true;
    });
}

} // namespace platform
